/*
 * Checks the control channel between the player's device and the helper's service, and the records
 * of the picture and sound streams. Some tests encode and decode records with no channel at all.
 * Others join a RemoteMediaDevice to a MediaService that runs a FakeMediaDevice on a second
 * thread, so a call on the test's thread becomes a request, reaches the fake and comes back as a
 * reply with the device's state. The rest hold one raw end of a channel and send whatever bytes
 * they like, to see how the other end takes a breach of the protocol. Raw ends often have their
 * answers queued before the side under test is made, so the order of sends is part of those tests.
 */
#include "ControlProtocol.h"
#include "EMCIDeviceError.h"
#include "FakeMediaDevice.h"
#include "MediaChannel.h"
#include "MediaService.h"
#include "PictureStreamProtocol.h"
#include "RemoteMediaDevice.h"
#include "SoundStreamProtocol.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using mci::Mode;
using mci::Notice;
namespace CP = mci::ControlProtocol;
namespace PP = mci::PictureStreamProtocol;
namespace SP = mci::SoundStreamProtocol;

// A Mode passes through a test data column and a Notice is taken out of a spy's QVariant, so both
// types have to be known to the metatype system.
Q_DECLARE_METATYPE(mci::Mode)
Q_DECLARE_METATYPE(mci::Notice)

namespace {

using Arrangement = std::function<void(FakeMediaDevice &)>;

// The fake device and its service on a thread of their own, as in the helper: the player's device
// waits for its answers on the test's thread.
class HelperThread : public QThread
{
public:
    // The members are filled before start(), because run() takes the channel and the arrangement
    // from them on the new thread.
    HelperThread(mci::MediaChannel channel, Arrangement arrange)
        : m_channel(std::move(channel)), m_arrange(std::move(arrange))
    {
        start();
        // Blocks until run() has set m_device, so onDevice() may be called as soon as the
        // constructor returns.
        m_ready.acquire();
    }
    // The thread has to be over before the members go: run() and the objects on its stack still
    // use them until exec() returns.
    ~HelperThread() override
    {
        quit();
        wait();
    }

    // Runs what on the device's thread and waits for it.
    void onDevice(const std::function<void(FakeMediaDevice &)> &what)
    {
        // The caller is blocked until the call is done, which is why capturing its argument by
        // reference works. Called from the device's own thread, this would deadlock.
        QMetaObject::invokeMethod(m_device, [this, &what] { what(*m_device); }, Qt::BlockingQueuedConnection);
    }
    // The list is copied on the device's thread, so it is not read here while a command there
    // appends to it.
    QStringList calls()
    {
        QStringList calls;
        onDevice([&](FakeMediaDevice &device) { calls = device.calls; });
        return calls;
    }

private:
    void run() override
    {
        // Made here rather than in the constructor, so that the fake and the service belong to
        // this thread and their events are handled by the exec() below.
        FakeMediaDevice device;
        // Length and capabilities differ from the fake's defaults, for example 4321 in place of
        // 1000, so a test that finds them on the player's side knows that they crossed the
        // channel.
        device.m_length = 4321;
        device.m_capabilities = {true, false, false, true, true};
        // The arrangement comes before the service exists, so no request can meet a half-arranged
        // device. An empty function means that the test wants the defaults.
        if (m_arrange)
            m_arrange(device);
        // Declared after the device and therefore destroyed before it, as the service holds on to
        // the device.
        mci::MediaService service(device, std::move(m_channel));
        m_device = &device;
        m_ready.release();
        exec();
    }

    mci::MediaChannel m_channel;
    Arrangement m_arrange;
    // Points at a local of run(): valid from the release of m_ready until exec() returns.
    FakeMediaDevice *m_device = nullptr;
    QSemaphore m_ready;
};

// A real file for the player's device to open: it holds the name and checks it before a play.
struct PlayerAndHelper
{
    // The arrangement runs on the helper's thread but is finished when this constructor returns,
    // so it may capture the test's locals by reference.
    explicit PlayerAndHelper(Arrangement arrange = {})
    {
        auto [playerEnd, helperEnd] = mci::MediaChannel::makePair();
        helper = std::make_unique<HelperThread>(std::move(helperEnd), std::move(arrange));
        device = std::make_unique<mci::RemoteMediaDevice>(std::move(playerEnd));
        // The temporary file gets its name when it is opened; before that, fileName() is empty.
        file.open();
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // player's device goes while the helper's thread still runs and can answer it.
    std::unique_ptr<HelperThread> helper;
    std::unique_ptr<mci::RemoteMediaDevice> device;
    QTemporaryFile file;
};

// Gives the message of the EMCIDeviceError that the command throws, or an empty string when it
// throws none. Exceptions of other types pass through and fail the test.
QString failureOf(const std::function<void()> &command)
{
    try {
        command();
    } catch (const EMCIDeviceError &error) {
        return error.message();
    }
    return QString();
}

// The parameter is the variant of the player's messages, so a caller passes a plain struct such as
// CP::Play() and it is wrapped on the way in.
QByteArray request(const CP::FromPlayer &request)
{
    return mci::MediaRecord::encode(request);
}

// The same for the other direction. The two are kept apart because their kinds overlap: 1 is Open
// from the player and Done from the helper.
QByteArray message(const CP::FromHelper &message)
{
    return mci::MediaRecord::encode(message);
}

// Gives nullopt unless the bytes are exactly one message of the player's.
std::optional<CP::FromPlayer> decodeRequest(const QByteArray &record)
{
    return mci::MediaRecord::decode<CP::FromPlayer>(record);
}

std::optional<CP::FromHelper> decodeMessage(const QByteArray &record)
{
    return mci::MediaRecord::decode<CP::FromHelper>(record);
}

// The message that the channel's end has next, within a second.
std::optional<CP::FromHelper> nextMessage(mci::MediaChannel &end)
{
    // Silence for a second and a record that does not decode both give nullopt. Callers that use
    // value() on the result then fail with an exception.
    if (!end.waitUntilReadable(1000))
        return std::nullopt;
    QByteArray buffer;
    return mci::MediaRecord::decode<CP::FromHelper>(end.receive(buffer).record);
}

// Receives without waiting first, so the other end must already have sent or closed. A record that
// is there is taken off the channel.
mci::MediaChannel::Received::Status statusOf(mci::MediaChannel &end)
{
    QByteArray buffer;
    return end.receive(buffer).status;
}

// A reply whose state has the mode and length given, written field by field as the helper would.
QByteArray doneWith(quint8 mode, qint64 lengthMs)
{
    // The fields are, in order: the kind, whether a file is open, five capabilities, the mode, the
    // length, the last error and the command's result. Writing them by hand lets a test put in a
    // mode such as 99, for which the enumeration has no name.
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint8(CP::Done::Kind) << true << true << false << false << false << false << mode
        << lengthMs << qint32(0) << qint64(0);
    return record;
}

// The part of the message that both sides share: the helper's failure reply and the player's
// reason for a loss are searched for it.
const QString NotUnderstood = QStringLiteral("does not understand");

} // namespace

// The player's device and the helper's service over their channel, in front of the unit tests'
// fake device: what each side makes of every message, and of what is not one.
class TestMediaProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Done once before any test makes a QSignalSpy on the notified signal, whose argument is a
    // Notice.
    void initTestCase() { qRegisterMetaType<Notice>(); }

    void messagesSurviveTheirRecords();
    void kindsKeepTheirNumbers_data();
    void kindsKeepTheirNumbers();
    void endpointsTakeDescriptorsByTheRules_data();
    void endpointsTakeDescriptorsByTheRules();
    void endpointsSendNoMessageWithoutItsDescriptor();
    void opens_data();
    void opens();
    void commands_data();
    void commands();
    void noticesReachOnlyTheOpenFile();

    void helperAnswersWhatItDoesNotUnderstand_data();
    void helperAnswersWhatItDoesNotUnderstand();
    void helperEndsWithThePlayer_data();
    void helperEndsWithThePlayer();
    void playerLosesAHelperThatBreaksTheProtocol_data();
    void playerLosesAHelperThatBreaksTheProtocol();
    void playerLosesAHelperWhileAFilePlays();
};

void TestMediaProtocol::messagesSurviveTheirRecords()
{
    // The state travels inside the notice, so this round trip covers the nested structure as well
    // as the notice's own fields.
    CP::DeviceState state{true, {true, false, false, true, true}, Mode::Paused, 61000, 263};
    const auto ended = decodeMessage(message(CP::PlayEnded{7, Notice::Aborted, state}));
    QVERIFY(ended && std::holds_alternative<CP::PlayEnded>(*ended));
    const auto &notice = std::get<CP::PlayEnded>(*ended);
    QCOMPARE(notice.serial, 7u);
    QCOMPARE(notice.notice, Notice::Aborted);
    QCOMPARE(notice.state.mode, Mode::Paused);
    QCOMPARE(notice.state.lengthMs, 61000);
    QCOMPARE(notice.state.lastError, 263);
    QVERIFY(notice.state.capabilities.showsVideo && !notice.state.capabilities.canEject);

    // The name has letters outside ASCII, quotes, angle brackets and a run of 300 characters in
    // place of %1. It must come back unchanged, with nothing escaped or shortened.
    const QString name = QStringLiteral("/hudba/Piesň \"%1\" <b>.mp3").arg(QString(300, QLatin1Char('x')));
    const auto open = decodeRequest(request(CP::Open{3, name, QStringLiteral("prečo nie"), {}}));
    QVERIFY(open && std::holds_alternative<CP::Open>(*open));
    QCOMPARE(std::get<CP::Open>(*open).fileName, name);
    QCOMPARE(std::get<CP::Open>(*open).refusal, QStringLiteral("prečo nie"));
    // A record is one message and nothing more: cut short or followed by more, it is none.
    const QByteArray whole = request(CP::Open{3, name, QString(), {}});
    // One byte too few and one too many: the decoder has to check both that each field could be
    // read and that nothing is left over.
    QVERIFY(!decodeRequest(whole.left(whole.size() - 1)));
    QVERIFY(!decodeRequest(whole + '\0'));
    // The lone byte is 1, which is Done in the helper's direction: a known kind whose fields are
    // all absent.
    QVERIFY(!decodeMessage(whole.left(1)));

    const auto gaps = decodeMessage(message(CP::SandboxGaps{{QStringLiteral("Landlock (the files)")}}));
    QVERIFY(gaps && std::holds_alternative<CP::SandboxGaps>(*gaps));
    QCOMPARE(std::get<CP::SandboxGaps>(*gaps).notInForce, QStringList{QStringLiteral("Landlock (the files)")});

    const QByteArray picture = mci::MediaRecord::encode(PP::FromHelper(PP::PictureShow{2}));
    const auto show = mci::MediaRecord::decode<PP::FromHelper>(picture);
    QVERIFY(show && std::holds_alternative<PP::PictureShow>(*show));
    QCOMPARE(std::get<PP::PictureShow>(*show).slot, 2u);
    // A picture says which slot and nothing more: its stream fixed the rest.
    QByteArray withFigures = picture;
    // Adds 13 bytes behind a message that is valid by itself, so the surplus is the one reason to
    // refuse it.
    QDataStream(&withFigures, QIODevice::Append) << quint32(640) << quint32(360) << quint32(2560) << quint8(0);
    QVERIFY(!mci::MediaRecord::decode<PP::FromHelper>(withFigures));

    // The sides are unequal so that a swap shows: a width read from the wrong field would be 640,
    // not 360.
    const auto resize = mci::MediaRecord::decode<PP::FromHelper>(
        mci::MediaRecord::encode(PP::FromHelper(PP::PictureStreamResize{360, 640, 360, 640})));
    QVERIFY(resize && std::holds_alternative<PP::PictureStreamResize>(*resize));
    QCOMPARE(std::get<PP::PictureStreamResize>(*resize).width, 360u);
    QCOMPARE(std::get<PP::PictureStreamResize>(*resize).displayHeight, 640u);

    QByteArray turn = mci::MediaRecord::encode(PP::FromHelper(PP::PictureStreamTurn{PP::PictureOrientation::MirroredTurned270}));
    const auto turned = mci::MediaRecord::decode<PP::FromHelper>(turn);
    QVERIFY(turned && std::holds_alternative<PP::PictureStreamTurn>(*turned));
    QCOMPARE(std::get<PP::PictureStreamTurn>(*turned).orientation, PP::PictureOrientation::MirroredTurned270);
    // An orientation past the last makes no message.
    turn[turn.size() - 1] = char(quint8(PP::PictureOrientation::MirroredTurned270) + 1);
    // The orientation is the record's last byte, so raising it by one spoils that value alone and
    // leaves the kind and the size of the record as they were.
    QVERIFY(!mci::MediaRecord::decode<PP::FromHelper>(turn));
}

// The first byte of a record is its kind, by the number each message pins: a helper and a player of
// the same version read each other's records whatever order the variants list the messages in.
void TestMediaProtocol::kindsKeepTheirNumbers_data()
{
    // The numbers are written out here rather than taken from the messages' Kind constants, so a
    // renumbering on both sides at once still fails. A number has meaning within one protocol and
    // direction: Hello and StreamOpen are both 0.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("kind");
    QTest::newRow("Hello") << request(CP::Hello()) << 0;
    QTest::newRow("Open") << request(CP::Open()) << 1;
    QTest::newRow("Position") << request(CP::Position()) << 9;
    QTest::newRow("Done") << message(CP::Done()) << 1;
    QTest::newRow("SandboxGaps") << message(CP::SandboxGaps()) << 4;
    QTest::newRow("StreamOpen") << mci::MediaRecord::encode(SP::FromHelper(SP::StreamOpen())) << 0;
    QTest::newRow("StreamFlush") << mci::MediaRecord::encode(SP::FromHelper(SP::StreamFlush())) << 5;
    QTest::newRow("StreamRoom") << mci::MediaRecord::encode(SP::FromPlayer(SP::StreamRoom())) << 2;
    QTest::newRow("PictureShow") << mci::MediaRecord::encode(PP::FromHelper(PP::PictureShow())) << 1;
    QTest::newRow("PictureStreamTurn") << mci::MediaRecord::encode(PP::FromHelper(PP::PictureStreamTurn())) << 3;
    QTest::newRow("PictureWindowClosed") << mci::MediaRecord::encode(PP::FromPlayer(PP::PictureWindowClosed())) << 2;
}

void TestMediaProtocol::kindsKeepTheirNumbers()
{
    QFETCH(QByteArray, record);
    QFETCH(int, kind);
    QVERIFY(!record.isEmpty());
    // The byte goes through quint8 because char may be signed, and a kind above 127 would come out
    // negative.
    QCOMPARE(int(quint8(record.at(0))), kind);
}

void TestMediaProtocol::endpointsTakeDescriptorsByTheRules_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("withDescriptor");
    QTest::addColumn<bool>("broken");

    // An encoded record holds bytes alone. The descriptor goes beside it as an argument of send(),
    // so the rows can pair either record with or without one.
    const QByteArray open = mci::MediaRecord::encode(SP::FromHelper(SP::StreamOpen()));
    const QByteArray written = mci::MediaRecord::encode(SP::FromHelper(SP::StreamWritten()));
    QTest::newRow("an open with its channel") << open << true << false;
    QTest::newRow("an open without its channel") << open << false << true;
    QTest::newRow("a message that carries none") << written << false << false;
    QTest::newRow("a descriptor where none may be") << written << true << true;
    // The record fails to decode, so no message exists that could own the descriptor, and yet it
    // must not stay open.
    QTest::newRow("a record of no kind, with a descriptor") << QByteArray(1, char(99)) << true << true;
}

// What comes against the rules is broken, and a descriptor that came with it is closed; one that
// came by the rules belongs to the message, and is closed with it.
void TestMediaProtocol::endpointsTakeDescriptorsByTheRules()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, withDescriptor);
    QFETCH(bool, broken);

    // The sending side is the raw channel, since the typed end refuses a message without its
    // descriptor, as endpointsSendNoMessageWithoutItsDescriptor shows. The receiving side is the
    // typed end under test.
    auto [helper, playerEnd] = mci::MediaChannel::makePair();
    SP::PlayerEnd player(std::move(playerEnd));
    // A pipe's write end as the descriptor: once every copy of it is closed, its read end reads the end.
    int pipe[2];
    // Without O_NONBLOCK a read would hang while a write end is open. With it, the read gives -1
    // as long as some copy is open and 0 once the last is closed.
    QCOMPARE(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const mci::UniqueFd readEnd(pipe[0]);
    {
        // The test's own copy is closed at the end of this block, so from then on the pipe is held
        // open by the copy that was sent, if there was one.
        const mci::UniqueFd writeEnd(pipe[1]);
        QVERIFY(helper.send(record, withDescriptor ? writeEnd.get() : -1));
    }
    QVERIFY(player.waitUntilReadable(1000));
    char byte;
    {
        mci::Receipt<SP::FromHelper> receipt = player.receive();
        if (broken) {
            QVERIFY(std::holds_alternative<mci::ChannelBroken>(receipt));
            QVERIFY(!std::get<mci::ChannelBroken>(receipt).why.isEmpty());
            // Read while the receipt still exists: the descriptor has to be closed by receive()
            // itself, not later with the receipt.
            QCOMPARE(::read(readEnd.get(), &byte, 1), 0);
            return;
        }
        QVERIFY(std::holds_alternative<SP::FromHelper>(receipt));
        const auto *open = std::get_if<SP::StreamOpen>(&std::get<SP::FromHelper>(receipt));
        // For StreamWritten the pointer is null and the left side false, which agrees with a row
        // that sends no descriptor.
        QCOMPARE(open && open->channel.isValid(), withDescriptor);
        if (withDescriptor)
            QCOMPARE(::read(readEnd.get(), &byte, 1), -1);
    }
    // The receipt is gone, and the channel in its message with it. In the row without a descriptor
    // the pipe was at its end already.
    QCOMPARE(::read(readEnd.get(), &byte, 1), 0);
}

// A message of a kind that must carry a descriptor does not go without one.
void TestMediaProtocol::endpointsSendNoMessageWithoutItsDescriptor()
{
    auto [helperEnd, playerEnd] = mci::MediaChannel::makePair();
    SP::HelperEnd helper(std::move(helperEnd));
    // The default StreamOpen holds no valid channel, so send() has to return false.
    QVERIFY(!helper.send(SP::StreamOpen()));
    // A wait of zero is enough: had the record been sent, it would already lie in the socket.
    QVERIFY(!playerEnd.waitUntilReadable(0));
}

void TestMediaProtocol::opens_data()
{
    // The failure column is what the player's caller sees and the received column is what the fake
    // got, so a row can have the file refused on one side and opened on the other.
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("deviceFailure");
    QTest::addColumn<QString>("failure");     // what the player's open throws
    QTest::addColumn<QString>("received");    // what the helper's device got with the open

    QTest::newRow("a file that opens") << true << QString() << QString() << "a descriptor";
    QTest::newRow("the device refuses it") << true << "Súbor je poškodený." << "Súbor je poškodený." << "a descriptor";
    // The player's reason travels in the request, and the helper's open decides what becomes of it.
    QTest::newRow("the player cannot open it") << false << QString() << QString() << "does not exist";
}

void TestMediaProtocol::opens()
{
    QFETCH(bool, existing);
    QFETCH(QString, deviceFailure);
    QFETCH(QString, failure);
    QFETCH(QString, received);

    // An empty deviceFailure leaves the fake willing to open, as it throws only for a non-empty
    // message.
    PlayerAndHelper both([&](FakeMediaDevice &device) { device.failOpenWith = deviceFailure; });
    // The suffix makes a name next to the real file that does not exist, and carries a letter
    // outside ASCII through the request.
    const QString path = existing ? both.file.fileName() : both.file.fileName() + QStringLiteral(".chýba");
    QCOMPARE(failureOf([&] { both.device->open(path); }), failure);
    QString got;
    both.helper->onDevice([&](FakeMediaDevice &device) { got = device.fileReceived; });
    QVERIFY2(got.contains(received), qPrintable(got));
    // The helper's device is asked once and by the full name in all three rows, even where the
    // player could not open the file itself.
    QCOMPARE(both.helper->calls(), QStringList{QStringLiteral("open ") + path});

    QCOMPARE(both.device->isOpen(), failure.isEmpty());
    if (failure.isEmpty()) {
        QCOMPARE(both.device->mode(), Mode::Stopped);
        QCOMPARE(both.device->length(), 4321);
        QVERIFY(both.device->capabilities().showsVideo);
    } else {
        // After a refused open the state of an earlier reply must not be given out: mode() throws
        // instead.
        QCOMPARE(failureOf([&] { both.device->mode(); }), QStringLiteral("No MCI device open"));
    }
}

void TestMediaProtocol::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<Mode>("modeOnSuccess");

    const QList<std::pair<QString, Mode>> commands{{QStringLiteral("play"), Mode::Playing},
                                                   {QStringLiteral("pause"), Mode::Paused},
                                                   {QStringLiteral("resume"), Mode::Playing},
                                                   {QStringLiteral("stop"), Mode::Stopped},
                                                   {QStringLiteral("seek"), Mode::Stopped}};
    // Five commands with three outcomes make 15 rows; position and close follow with success
    // alone.
    for (const auto &[command, mode] : commands) {
        for (const QString &outcome : {QStringLiteral("succeeds"), QStringLiteral("fails"), QStringLiteral("throws")})
            QTest::addRow("%s %s", qPrintable(command), qPrintable(outcome)) << command << outcome << mode;
    }
    QTest::newRow("position succeeds") << "position" << "succeeds" << Mode::Stopped;
    // The mode of this row is not compared, since the device is no longer open after a close.
    QTest::newRow("close succeeds") << "close" << "succeeds" << Mode::NotReady;
}

void TestMediaProtocol::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    QFETCH(Mode, modeOnSuccess);

    // The fake looks up errors and exceptions by the command's name, so the names in the data must
    // be the ones it uses, such as seek for seekToStart(). A row that succeeds sets neither.
    PlayerAndHelper both([&](FakeMediaDevice &device) {
        if (outcome == QLatin1String("fails"))
            device.errorFor.insert(command, 263);
        if (outcome == QLatin1String("throws"))
            device.throwFor.insert(command, QStringLiteral("Zariadenie zlyhalo."));
    });
    mci::MediaDevice &device = *both.device;
    device.open(both.file.fileName());
    // Set on the helper's thread behind the player's back, so position() can give 1234 only by
    // asking for it.
    both.helper->onDevice([](FakeMediaDevice &fake) { fake.m_position = 1234; });

    // All the commands are brought to one signature so that the checks below serve them alike.
    // Close has no result and reports 0, the value of success.
    const std::map<QString, std::function<qint64()>> run{
        {QStringLiteral("play"), [&] { return device.play(); }},
        {QStringLiteral("pause"), [&] { return device.pause(); }},
        {QStringLiteral("resume"), [&] { return device.resume(); }},
        {QStringLiteral("stop"), [&] { return device.stop(); }},
        {QStringLiteral("seek"), [&] { return device.seekToStart(); }},
        {QStringLiteral("position"), [&] { return device.position(); }},
        {QStringLiteral("close"), [&] { device.close(); return qint64(0); }},
    };
    // Starts at a value that no row expects, so a command that never assigned its result cannot
    // pass for one that returned 0.
    qint64 result = -1;
    const QString failure = failureOf([&] { result = run.at(command)(); });

    // The exception is thrown on the helper's thread and has to be thrown again here with the same
    // text. The file stays open and stopped, as the open left it.
    if (outcome == QLatin1String("throws")) {
        QCOMPARE(failure, QStringLiteral("Zariadenie zlyhalo."));
        QVERIFY(device.isOpen());
        QCOMPARE(device.mode(), Mode::Stopped);
    } else if (outcome == QLatin1String("fails")) {
        // An error code is an ordinary result, not an exception: it is returned and also kept as
        // the last error, and the mode stays as it was.
        QCOMPARE(result, 263);
        QCOMPARE(device.lastError(), 263);
        QCOMPARE(device.mode(), Mode::Stopped);
    } else {
        QCOMPARE(failure, QString());
        QCOMPARE(result, command == QLatin1String("position") ? 1234 : 0);
        QCOMPARE(device.isOpen(), command != QLatin1String("close"));
        if (device.isOpen())
            QCOMPARE(device.mode(), modeOnSuccess);
    }
    // The mode and the length came with the answers: asking for them asks the helper nothing.
    if (device.isOpen())
        QCOMPARE(device.length(), 4321);
    // The fake's position() returns its field without recording a call, so nothing is expected in
    // the list for it.
    const QString deviceCall = command == QLatin1String("position") ? QString() : command;
    QStringList expected{QStringLiteral("open ") + both.file.fileName()};
    if (!deviceCall.isEmpty())
        expected << deviceCall;
    // The whole list is compared, so a command sent twice or ahead of the open would fail as well.
    QCOMPARE(both.helper->calls(), expected);
}

void TestMediaProtocol::noticesReachOnlyTheOpenFile()
{
    PlayerAndHelper both;
    mci::MediaDevice &device = *both.device;
    QSignalSpy notices(&device, &mci::MediaDevice::notified);
    device.open(both.file.fileName());
    QCOMPARE(device.play(), 0);
    // The mode is changed before the notice is posted, because the state that goes with the notice
    // is what the player reports afterwards.
    both.helper->onDevice([](FakeMediaDevice &fake) {
        fake.m_mode = Mode::Stopped;
        fake.postNotice(Notice::Successful);
    });
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).value<Notice>(), Notice::Successful);
    // The notice brought the device's state along.
    QCOMPARE(device.mode(), Mode::Stopped);

    // One that comes once its file is closed is dropped.
    QCOMPARE(device.play(), 0);
    // When this returns, the notice is already queued on the helper's thread, ahead of the close.
    both.helper->onDevice([](FakeMediaDevice &fake) { fake.postNotice(Notice::Aborted); });
    device.close();
    // That nothing comes cannot be waited for with QTRY_COMPARE, which would pass at once on the
    // count of 1. The event loop gets 50 ms in which a stray notice would show.
    QTest::qWait(50);
    QCOMPARE(notices.count(), 1);
}

void TestMediaProtocol::helperAnswersWhatItDoesNotUnderstand_data()
{
    QTest::addColumn<QByteArray>("record");

    // The four rows break a request in different places: the kind, the middle, the end, and
    // everything after a valid kind.
    QByteArray unknown(1, char(200));
    QTest::newRow("an unknown request") << unknown;
    QTest::newRow("a request cut short") << request(CP::Open{1, QStringLiteral("a.mp3"), QString(), {}}).left(6);
    QTest::newRow("a request with more behind it") << request(CP::Play()) + "x";
    QTest::newRow("a kind without its fields") << request(CP::Open()).left(1);
}

// Answered with a failure, and the next request is served as usual.
void TestMediaProtocol::helperAnswersWhatItDoesNotUnderstand()
{
    QFETCH(QByteArray, record);

    // Here the service runs on the test's own thread, so the test plays the player with a raw end.
    // A RemoteMediaDevice would block this thread while it waits for an answer.
    auto [player, helperEnd] = mci::MediaChannel::makePair();
    FakeMediaDevice device;
    mci::MediaService service(device, std::move(helperEnd));
    // The greeting and the sandbox report come unasked and have to be taken off first, or they
    // would be read as the answer to the request below.
    QVERIFY(std::holds_alternative<CP::Hello>(nextMessage(player).value()));
    // What of the sandbox is not in force, nothing here: the player adds its own part to it.
    const auto gaps = nextMessage(player);
    QVERIFY(gaps && std::holds_alternative<CP::SandboxGaps>(*gaps));
    QCOMPARE(std::get<CP::SandboxGaps>(*gaps).notInForce, QStringList());

    QVERIFY(player.send(record));
    // The service reads its channel from the event loop, which on this thread turns only when the
    // test lets it.
    QCoreApplication::processEvents();
    const auto answer = nextMessage(player);
    QVERIFY(answer && std::holds_alternative<CP::Failed>(*answer));
    QVERIFY2(std::get<CP::Failed>(*answer).message.contains(NotUnderstood), qPrintable(std::get<CP::Failed>(*answer).message));

    // Close serves as the next request because it is answered with Done even though no file was
    // opened.
    QVERIFY(player.send(request(CP::Close())));
    QCoreApplication::processEvents();
    const auto next = nextMessage(player);
    QVERIFY(next && std::holds_alternative<CP::Done>(*next));
}

void TestMediaProtocol::helperEndsWithThePlayer_data()
{
    QTest::addColumn<bool>("playerGone");

    QTest::newRow("the player is gone") << true;
    QTest::newRow("a player of another version") << false;
}

void TestMediaProtocol::helperEndsWithThePlayer()
{
    QFETCH(bool, playerGone);

    // One row closes the channel, the other greets with a version one above the helper's own. Both
    // have to bring the service to its finished signal.
    auto [player, helperEnd] = mci::MediaChannel::makePair();
    FakeMediaDevice device;
    mci::MediaService service(device, std::move(helperEnd));
    QSignalSpy finished(&service, &mci::MediaService::finished);
    if (playerGone)
        player.close();
    else
        QVERIFY(player.send(request(CP::Hello{CP::Version + 1})));
    QTRY_COMPARE(finished.count(), 1);
    if (!playerGone) {
        // What the helper sent before it closed its end is still delivered, so both opening
        // messages are read before the end appears. No failure reply comes between them and the
        // end.
        QVERIFY(std::holds_alternative<CP::Hello>(nextMessage(player).value()));
        QVERIFY(std::holds_alternative<CP::SandboxGaps>(nextMessage(player).value()));
        QCOMPARE(statusOf(player), mci::MediaChannel::Received::Closed);
    }
}

void TestMediaProtocol::playerLosesAHelperThatBreaksTheProtocol_data()
{
    QTest::addColumn<QList<QByteArray>>("records"); // the helper's, ahead of the open's answer
    QTest::addColumn<bool>("withDescriptor");       // beside the last one
    QTest::addColumn<QString>("loss");

    const QByteArray hello = message(CP::Hello());
    // A valid answer to an open, used whole where its place or its descriptor is wrong and
    // shortened where its length is.
    const QByteArray done = message(CP::Done{CP::DeviceState{true, {}, Mode::Stopped, 1000, 0}, 0});
    QTest::newRow("a helper of another version") << QList<QByteArray>{message(CP::Hello{CP::Version - 1})} << false
                                                 << "another version of the program";
    QTest::newRow("no hello first") << QList<QByteArray>{done} << false << NotUnderstood;
    QTest::newRow("an unknown message") << QList<QByteArray>{hello, QByteArray(1, char(99))} << false << NotUnderstood;
    // The last field is the command's result, so losing two bytes leaves the kind and the state
    // whole and cuts into the result.
    QTest::newRow("a reply cut short") << QList<QByteArray>{hello, done.left(done.size() - 2)} << false << NotUnderstood;
    QTest::newRow("a mode that does not exist") << QList<QByteArray>{hello, doneWith(99, 1000)} << false << NotUnderstood;
    QTest::newRow("a length below zero") << QList<QByteArray>{hello, doneWith(quint8(Mode::Stopped), -1)} << false
                                         << NotUnderstood;
    // Both records are valid and in the right order; the descriptor alone breaks the rules.
    QTest::newRow("a descriptor from the helper") << QList<QByteArray>{hello, done} << true << NotUnderstood;
    QTest::newRow("the helper gone") << QList<QByteArray>{hello} << false << "stopped unexpectedly while opening";
}

// Whatever the helper says that is not the protocol ends it for the player, at once: the open
// throws why, and nothing is open.
void TestMediaProtocol::playerLosesAHelperThatBreaksTheProtocol()
{
    QFETCH(QList<QByteArray>, records);
    QFETCH(bool, withDescriptor);
    QFETCH(QString, loss);

    auto [playerEnd, helper] = mci::MediaChannel::makePair();
    // Everything is queued in the socket before the player's device exists, so this one thread can
    // play both sides. The helper's own socket serves as the descriptor because it is at hand and
    // valid.
    for (int i = 0; i < records.size(); ++i)
        QVERIFY(helper.send(records.at(i), withDescriptor && i == records.size() - 1 ? helper.socket() : -1));
    // Shutting the writing side alone lets the player's request still go out, so the player meets
    // the end of the stream while it reads. In the other rows the channel stays open, and the loss
    // has to come from the record itself.
    if (loss.contains(QLatin1String("stopped unexpectedly")))
        ::shutdown(helper.socket(), SHUT_WR);
    mci::RemoteMediaDevice device(std::move(playerEnd));
    QTemporaryFile file;
    QVERIFY(file.open());

    // Nothing more will come from the helper, so a player that ignored the bad record and went on
    // waiting would show in the elapsed time.
    QElapsedTimer timer;
    timer.start();
    const QString failure = failureOf([&] { device.open(file.fileName()); });
    QVERIFY2(failure.contains(loss), qPrintable(failure));
    QVERIFY2(timer.elapsed() < 1000, "the player waited for a helper that had broken the protocol");
    QVERIFY(!device.isOpen());
}

// A helper lost while a file plays: the play ends as a failure, then the file is lost with the reason.
void TestMediaProtocol::playerLosesAHelperWhileAFilePlays()
{
    auto [playerEnd, helper] = mci::MediaChannel::makePair();
    const CP::DeviceState playing{true, {}, Mode::Playing, 1000, 0};
    // Each answer goes ahead of its request, which the device reads only once it has sent it.
    QVERIFY(helper.send(message(CP::Hello())));
    // The answer to the open, in place before the device is made.
    QVERIFY(helper.send(message(CP::Done{CP::DeviceState{true, {}, Mode::Stopped, 1000, 0}, 0})));
    mci::RemoteMediaDevice device(std::move(playerEnd));
    QSignalSpy notices(&device, &mci::MediaDevice::notified);
    QSignalSpy lost(&device, &mci::MediaDevice::fileLost);
    QTemporaryFile file;
    QVERIFY(file.open());
    device.open(file.fileName());
    // Sent after open() has returned and with no turn of the event loop before play(). Any earlier
    // or later, the device could take it for an answer that nobody asked for.
    QVERIFY(helper.send(message(CP::Done{playing, 0})));
    QCOMPARE(device.play(), 0);

    // A second answer to the play, which nobody asked for.
    QVERIFY(helper.send(message(CP::Done{playing, 0})));
    // The bytes are the same as those that play() accepted; what makes them a breach is that no
    // request is pending. The device notices from the event loop, which QTRY_COMPARE keeps
    // running.
    QTRY_COMPARE(lost.count(), 1);
    // Compared without a further wait: the failure notice has to be there by the time the loss is
    // seen, and must not come twice.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).value<Notice>(), Notice::Failure);
    QVERIFY2(lost.at(0).at(0).toString().contains(NotUnderstood), qPrintable(lost.at(0).at(0).toString()));
    QVERIFY(!device.isOpen());
}

// The fake device and the channel need no display, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestMediaProtocol)
#include "tst_mediaprotocol.moc"
