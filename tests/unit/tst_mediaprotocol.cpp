#include "EMCIDeviceError.h"
#include "FakeMediaDevice.h"
#include "MediaChannel.h"
#include "ControlProtocol.h"
#include "MediaService.h"
#include "RemoteMediaDevice.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <sys/socket.h>

using mci::Mode;
using mci::Notice;
namespace MP = mci::MediaProtocol;

Q_DECLARE_METATYPE(mci::Mode)
Q_DECLARE_METATYPE(mci::Notice)

namespace {

using Arrangement = std::function<void(FakeMediaDevice &)>;

// The fake device and its service on a thread of their own, as in the helper: the player's device
// waits for its answers on the test's thread.
class HelperThread : public QThread
{
public:
    HelperThread(mci::MediaChannel channel, Arrangement arrange)
        : m_channel(std::move(channel)), m_arrange(std::move(arrange))
    {
        start();
        m_ready.acquire();
    }
    ~HelperThread() override
    {
        quit();
        wait();
    }

    // Runs what on the device's thread and waits for it.
    void onDevice(const std::function<void(FakeMediaDevice &)> &what)
    {
        QMetaObject::invokeMethod(m_device, [this, &what] { what(*m_device); }, Qt::BlockingQueuedConnection);
    }
    QStringList calls()
    {
        QStringList calls;
        onDevice([&](FakeMediaDevice &device) { calls = device.calls; });
        return calls;
    }

private:
    void run() override
    {
        FakeMediaDevice device;
        device.m_length = 4321;
        device.m_capabilities = {true, false, false, true, true};
        if (m_arrange)
            m_arrange(device);
        mci::MediaService service(device, std::move(m_channel));
        m_device = &device;
        m_ready.release();
        exec();
    }

    mci::MediaChannel m_channel;
    Arrangement m_arrange;
    FakeMediaDevice *m_device = nullptr;
    QSemaphore m_ready;
};

// A real file for the player's device to open: it holds the name and checks it before a play.
struct PlayerAndHelper
{
    explicit PlayerAndHelper(Arrangement arrange = {})
    {
        auto [playerEnd, helperEnd] = mci::MediaChannel::makePair();
        helper = std::make_unique<HelperThread>(std::move(helperEnd), std::move(arrange));
        device = std::make_unique<mci::RemoteMediaDevice>(std::move(playerEnd));
        file.open();
    }

    std::unique_ptr<HelperThread> helper;
    std::unique_ptr<mci::RemoteMediaDevice> device;
    QTemporaryFile file;
};

QString failureOf(const std::function<void()> &command)
{
    try {
        command();
    } catch (const EMCIDeviceError &error) {
        return error.message();
    }
    return QString();
}

QByteArray request(const MP::Request &request)
{
    return MP::encode(request);
}

QByteArray message(const MP::Message &message)
{
    return MP::encode(message);
}

// The message that the channel's end has next, within a second.
std::optional<MP::Message> nextMessage(mci::MediaChannel &end)
{
    if (!end.waitUntilReadable(1000))
        return std::nullopt;
    const mci::MediaChannel::Received received = end.receive();
    return MP::decodeMessage(received.record);
}

// A reply whose state has the mode and length given, written field by field as the helper would.
QByteArray doneWith(quint8 mode, qint64 lengthMs)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint8(MP::Message(MP::Done()).index()) << true << true << false << false << false << false << mode
        << lengthMs << qint32(0) << qint64(0);
    return record;
}

const QString NotUnderstood = QStringLiteral("does not understand");

} // namespace

// The player's device and the helper's service over their channel, in front of the unit tests'
// fake device: what each side makes of every message, and of what is not one.
class TestMediaProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Notice>(); }

    void messagesSurviveTheirRecords();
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
    MP::DeviceState state{true, {true, false, false, true, true}, Mode::Paused, 61000, 263};
    const auto ended = MP::decodeMessage(message(MP::PlayEnded{7, Notice::Aborted, state}));
    QVERIFY(ended && std::holds_alternative<MP::PlayEnded>(*ended));
    const auto &notice = std::get<MP::PlayEnded>(*ended);
    QCOMPARE(notice.serial, 7u);
    QCOMPARE(notice.notice, Notice::Aborted);
    QCOMPARE(notice.state.mode, Mode::Paused);
    QCOMPARE(notice.state.lengthMs, 61000);
    QCOMPARE(notice.state.lastError, 263);
    QVERIFY(notice.state.capabilities.showsVideo && !notice.state.capabilities.canEject);

    const QString name = QStringLiteral("/hudba/Piesň \"%1\" <b>.mp3").arg(QString(300, QLatin1Char('x')));
    const auto open = MP::decodeRequest(request(MP::Open{3, name, QStringLiteral("prečo nie")}));
    QVERIFY(open && std::holds_alternative<MP::Open>(*open));
    QCOMPARE(std::get<MP::Open>(*open).fileName, name);
    QCOMPARE(std::get<MP::Open>(*open).refusal, QStringLiteral("prečo nie"));
    // A record is one message and nothing more: cut short or followed by more, it is none.
    const QByteArray whole = request(MP::Open{3, name, QString()});
    QVERIFY(!MP::decodeRequest(whole.left(whole.size() - 1)));
    QVERIFY(!MP::decodeRequest(whole + '\0'));
    QVERIFY(!MP::decodeMessage(whole.left(1)));

    const auto gaps = MP::decodeMessage(message(MP::SandboxGaps{{QStringLiteral("Landlock (the files)")}}));
    QVERIFY(gaps && std::holds_alternative<MP::SandboxGaps>(*gaps));
    QCOMPARE(std::get<MP::SandboxGaps>(*gaps).notInForce, QStringList{QStringLiteral("Landlock (the files)")});

    QByteArray picture = MP::encode(MP::PictureRequest(MP::PictureShow{2, 640, 360, 2560, MP::PixelFormat::Bgrx}));
    const auto show = MP::decodePictureRequest(picture);
    QVERIFY(show && std::holds_alternative<MP::PictureShow>(*show));
    QCOMPARE(std::get<MP::PictureShow>(*show).slot, 2u);
    QCOMPARE(std::get<MP::PictureShow>(*show).stride, 2560u);
    // A pixel format that the player does not know makes no message.
    picture[picture.size() - 1] = char(1);
    QVERIFY(!MP::decodePictureRequest(picture));

    const auto resize = MP::decodePictureRequest(MP::encode(MP::PictureRequest(MP::PictureStreamResize{360, 640, 360, 640})));
    QVERIFY(resize && std::holds_alternative<MP::PictureStreamResize>(*resize));
    QCOMPARE(std::get<MP::PictureStreamResize>(*resize).width, 360u);
    QCOMPARE(std::get<MP::PictureStreamResize>(*resize).displayHeight, 640u);

    QByteArray turn = MP::encode(MP::PictureRequest(MP::PictureStreamTurn{MP::PictureOrientation::MirroredTurned270}));
    const auto turned = MP::decodePictureRequest(turn);
    QVERIFY(turned && std::holds_alternative<MP::PictureStreamTurn>(*turned));
    QCOMPARE(std::get<MP::PictureStreamTurn>(*turned).orientation, MP::PictureOrientation::MirroredTurned270);
    // An orientation past the last makes no message.
    turn[turn.size() - 1] = char(quint8(MP::PictureOrientation::MirroredTurned270) + 1);
    QVERIFY(!MP::decodePictureRequest(turn));
}

void TestMediaProtocol::opens_data()
{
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

    PlayerAndHelper both([&](FakeMediaDevice &device) { device.failOpenWith = deviceFailure; });
    const QString path = existing ? both.file.fileName() : both.file.fileName() + QStringLiteral(".chýba");
    QCOMPARE(failureOf([&] { both.device->open(path); }), failure);
    QString got;
    both.helper->onDevice([&](FakeMediaDevice &device) { got = device.fileReceived; });
    QVERIFY2(got.contains(received), qPrintable(got));
    QCOMPARE(both.helper->calls(), QStringList{QStringLiteral("open ") + path});

    QCOMPARE(both.device->isOpen(), failure.isEmpty());
    if (failure.isEmpty()) {
        QCOMPARE(both.device->mode(), Mode::Stopped);
        QCOMPARE(both.device->length(), 4321);
        QVERIFY(both.device->capabilities().showsVideo);
    } else {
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
    for (const auto &[command, mode] : commands) {
        for (const QString &outcome : {QStringLiteral("succeeds"), QStringLiteral("fails"), QStringLiteral("throws")})
            QTest::addRow("%s %s", qPrintable(command), qPrintable(outcome)) << command << outcome << mode;
    }
    QTest::newRow("position succeeds") << "position" << "succeeds" << Mode::Stopped;
    QTest::newRow("close succeeds") << "close" << "succeeds" << Mode::NotReady;
}

void TestMediaProtocol::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    QFETCH(Mode, modeOnSuccess);

    PlayerAndHelper both([&](FakeMediaDevice &device) {
        if (outcome == QLatin1String("fails"))
            device.errorFor.insert(command, 263);
        if (outcome == QLatin1String("throws"))
            device.throwFor.insert(command, QStringLiteral("Zariadenie zlyhalo."));
    });
    mci::MediaDevice &device = *both.device;
    device.open(both.file.fileName());
    both.helper->onDevice([](FakeMediaDevice &fake) { fake.m_position = 1234; });

    const std::map<QString, std::function<qint64()>> run{
        {QStringLiteral("play"), [&] { return device.play(); }},
        {QStringLiteral("pause"), [&] { return device.pause(); }},
        {QStringLiteral("resume"), [&] { return device.resume(); }},
        {QStringLiteral("stop"), [&] { return device.stop(); }},
        {QStringLiteral("seek"), [&] { return device.seekToStart(); }},
        {QStringLiteral("position"), [&] { return device.position(); }},
        {QStringLiteral("close"), [&] { device.close(); return qint64(0); }},
    };
    qint64 result = -1;
    const QString failure = failureOf([&] { result = run.at(command)(); });

    if (outcome == QLatin1String("throws")) {
        QCOMPARE(failure, QStringLiteral("Zariadenie zlyhalo."));
        QVERIFY(device.isOpen());
        QCOMPARE(device.mode(), Mode::Stopped);
    } else if (outcome == QLatin1String("fails")) {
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
    const QString deviceCall = command == QLatin1String("position") ? QString() : command;
    QStringList expected{QStringLiteral("open ") + both.file.fileName()};
    if (!deviceCall.isEmpty())
        expected << deviceCall;
    QCOMPARE(both.helper->calls(), expected);
}

void TestMediaProtocol::noticesReachOnlyTheOpenFile()
{
    PlayerAndHelper both;
    mci::MediaDevice &device = *both.device;
    QSignalSpy notices(&device, &mci::MediaDevice::notified);
    device.open(both.file.fileName());
    QCOMPARE(device.play(), 0);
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
    both.helper->onDevice([](FakeMediaDevice &fake) { fake.postNotice(Notice::Aborted); });
    device.close();
    QTest::qWait(50);
    QCOMPARE(notices.count(), 1);
}

void TestMediaProtocol::helperAnswersWhatItDoesNotUnderstand_data()
{
    QTest::addColumn<QByteArray>("record");

    QByteArray unknown(1, char(200));
    QTest::newRow("an unknown request") << unknown;
    QTest::newRow("a request cut short") << request(MP::Open{1, QStringLiteral("a.mp3"), QString()}).left(6);
    QTest::newRow("a request with more behind it") << request(MP::Play()) + "x";
    QTest::newRow("a kind without its fields") << request(MP::Open()).left(1);
}

// Answered with a failure, and the next request is served as usual.
void TestMediaProtocol::helperAnswersWhatItDoesNotUnderstand()
{
    QFETCH(QByteArray, record);

    auto [player, helperEnd] = mci::MediaChannel::makePair();
    FakeMediaDevice device;
    mci::MediaService service(device, std::move(helperEnd));
    QVERIFY(std::holds_alternative<MP::Hello>(nextMessage(player).value()));
    // What of the sandbox is not in force, nothing here: the player adds its own part to it.
    const auto gaps = nextMessage(player);
    QVERIFY(gaps && std::holds_alternative<MP::SandboxGaps>(*gaps));
    QCOMPARE(std::get<MP::SandboxGaps>(*gaps).notInForce, QStringList());

    QVERIFY(player.send(record));
    QCoreApplication::processEvents();
    const auto answer = nextMessage(player);
    QVERIFY(answer && std::holds_alternative<MP::Failed>(*answer));
    QVERIFY2(std::get<MP::Failed>(*answer).message.contains(NotUnderstood), qPrintable(std::get<MP::Failed>(*answer).message));

    QVERIFY(player.send(request(MP::Close())));
    QCoreApplication::processEvents();
    const auto next = nextMessage(player);
    QVERIFY(next && std::holds_alternative<MP::Done>(*next));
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

    auto [player, helperEnd] = mci::MediaChannel::makePair();
    FakeMediaDevice device;
    mci::MediaService service(device, std::move(helperEnd));
    QSignalSpy finished(&service, &mci::MediaService::finished);
    if (playerGone)
        player.close();
    else
        QVERIFY(player.send(request(MP::Hello{MP::Version + 1})));
    QTRY_COMPARE(finished.count(), 1);
    if (!playerGone) {
        QVERIFY(std::holds_alternative<MP::Hello>(nextMessage(player).value()));
        QVERIFY(std::holds_alternative<MP::SandboxGaps>(nextMessage(player).value()));
        QCOMPARE(player.receive().status, mci::MediaChannel::Received::Closed);
    }
}

void TestMediaProtocol::playerLosesAHelperThatBreaksTheProtocol_data()
{
    QTest::addColumn<QList<QByteArray>>("records"); // the helper's, ahead of the open's answer
    QTest::addColumn<bool>("withDescriptor");       // beside the last one
    QTest::addColumn<QString>("loss");

    const QByteArray hello = message(MP::Hello());
    const QByteArray done = message(MP::Done{MP::DeviceState{true, {}, Mode::Stopped, 1000, 0}, 0});
    QTest::newRow("a helper of another version") << QList<QByteArray>{message(MP::Hello{MP::Version - 1})} << false
                                                 << "another version of the program";
    QTest::newRow("no hello first") << QList<QByteArray>{done} << false << NotUnderstood;
    QTest::newRow("an unknown message") << QList<QByteArray>{hello, QByteArray(1, char(99))} << false << NotUnderstood;
    QTest::newRow("a reply cut short") << QList<QByteArray>{hello, done.left(done.size() - 2)} << false << NotUnderstood;
    QTest::newRow("a mode that does not exist") << QList<QByteArray>{hello, doneWith(99, 1000)} << false << NotUnderstood;
    QTest::newRow("a length below zero") << QList<QByteArray>{hello, doneWith(quint8(Mode::Stopped), -1)} << false
                                         << NotUnderstood;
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
    for (int i = 0; i < records.size(); ++i)
        QVERIFY(helper.send(records.at(i), withDescriptor && i == records.size() - 1 ? helper.socket() : -1));
    if (loss.contains(QLatin1String("stopped unexpectedly")))
        ::shutdown(helper.socket(), SHUT_WR);
    mci::RemoteMediaDevice device(std::move(playerEnd));
    QTemporaryFile file;
    QVERIFY(file.open());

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
    const MP::DeviceState playing{true, {}, Mode::Playing, 1000, 0};
    // Each answer goes ahead of its request, which the device reads only once it has sent it.
    QVERIFY(helper.send(message(MP::Hello())));
    QVERIFY(helper.send(message(MP::Done{MP::DeviceState{true, {}, Mode::Stopped, 1000, 0}, 0})));
    mci::RemoteMediaDevice device(std::move(playerEnd));
    QSignalSpy notices(&device, &mci::MediaDevice::notified);
    QSignalSpy lost(&device, &mci::MediaDevice::fileLost);
    QTemporaryFile file;
    QVERIFY(file.open());
    device.open(file.fileName());
    QVERIFY(helper.send(message(MP::Done{playing, 0})));
    QCOMPARE(device.play(), 0);

    // A second answer to the play, which nobody asked for.
    QVERIFY(helper.send(message(MP::Done{playing, 0})));
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).value<Notice>(), Notice::Failure);
    QVERIFY2(lost.at(0).at(0).toString().contains(NotUnderstood), qPrintable(lost.at(0).at(0).toString()));
    QVERIFY(!device.isOpen());
}

QTEST_GUILESS_MAIN(TestMediaProtocol)
#include "tst_mediaprotocol.moc"
