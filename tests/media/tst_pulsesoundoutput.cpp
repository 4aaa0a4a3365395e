#include "MediaChannel.h"
#include "PulseSoundOutput.h"
#include "SoundRing.h"
#include "SoundStreamProtocol.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

#include <mutex>
#include <vector>
#include <unistd.h>

namespace SP = mci::SoundStreamProtocol;

namespace {

// What a helper taken over might send instead of the truth.
enum class Lie {
    NoChannels, TooManyChannels, NoRate, RateTooHigh, HugeSegment, SegmentOfPartFrames, OpenWithoutChannel,
    WrittenPastTheRing, WrittenBeyondAnyCount, FlushPastWritten, SecondOpen, StreamsBeyondTheBound,
    DescriptorOnTheStream, Garbage
};

SP::StreamOpen stereoOpen()
{
    SP::StreamOpen open;
    open.format.sampleFormat = SP::SampleFormat::S16LE;
    open.format.rate = 44100;
    open.format.speakers = {SP::Speaker::FrontLeft, SP::Speaker::FrontRight};
    open.format.segmentBytes = 7056; // 40 ms
    open.name = QStringLiteral("tone.wav");
    open.role = QStringLiteral("music");
    return open;
}

QByteArray record(const SP::FromHelper &request)
{
    return mci::MediaRecord::encode(request);
}

// An open's record; its channel goes beside it.
QByteArray record(const SP::StreamOpen &open)
{
    return record(SP::FromHelper(SP::StreamOpen{open.format, open.name, open.role, {}}));
}

mci::MediaChannel::Received::Status statusOf(mci::MediaChannel &end)
{
    QByteArray buffer;
    return end.receive(buffer).status;
}

// Whether the player closes the channel within seconds, after whatever it answered before.
bool closesSoon(mci::MediaChannel &end)
{
    while (end.waitUntilReadable(10000)) {
        if (statusOf(end) == mci::MediaChannel::Received::Closed)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Lie)

// The player's sound output against a helper that plays by the rules and against one that lies: every
// impossible figure ends the helper's sound as a violation, and nothing is read or written outside the
// ring (the sanitizer build checks that).
class TestPulseSoundOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void playsWhatTheHelperWrites();
    void takesTheNextStreamsAsOthersClose();
    void refusesWhatCannotBe_data();
    void refusesWhatCannotBe();
    void logsTheStreamsLife();

private:
    // Opens a stream as the helper's sink does; its channel, and the ring once the player answers.
    mci::MediaChannel openStream(const SP::StreamOpen &open, int descriptorWith = -1);
    mci::SoundRing awaitRing(mci::MediaChannel &stream);
    QStringList violations();

    std::unique_ptr<mci::PulseSoundOutput> m_output;
    mci::MediaChannel m_soundChannel; // the helper's end
    std::mutex m_violationsLock;
    QStringList m_violations;
};

void TestPulseSoundOutput::init()
{
    auto [player, helper] = mci::MediaChannel::makePair();
    m_soundChannel = std::move(helper);
    m_violations.clear();
    m_output = std::make_unique<mci::PulseSoundOutput>(std::move(player), mci::PulseSoundOutput::program(),
                                                       [this](const QString &what) {
        const std::lock_guard<std::mutex> lock(m_violationsLock);
        m_violations.append(what);
    });
}

void TestPulseSoundOutput::cleanup()
{
    m_output.reset();
    m_soundChannel.close();
}

mci::MediaChannel TestPulseSoundOutput::openStream(const SP::StreamOpen &open, int descriptorWith)
{
    auto [stream, players] = mci::MediaChannel::makePair();
    m_soundChannel.send(record(open), descriptorWith == -1 ? players.socket() : descriptorWith);
    return std::move(stream);
}

mci::SoundRing TestPulseSoundOutput::awaitRing(mci::MediaChannel &stream)
{
    if (!stream.waitUntilReadable(10000))
        return {};
    QByteArray buffer;
    mci::MediaChannel::Received received = stream.receive(buffer);
    const auto message = mci::MediaRecord::decode<SP::FromPlayer>(received.record);
    if (!message || !std::holds_alternative<SP::StreamOpened>(*message) || !received.descriptor.isValid())
        return {};
    return mci::SoundRing::map(std::move(received.descriptor));
}

QStringList TestPulseSoundOutput::violations()
{
    const std::lock_guard<std::mutex> lock(m_violationsLock);
    return m_violations;
}

// The samples written leave the ring for the sound server, and the player says how far they went.
void TestPulseSoundOutput::playsWhatTheHelperWrites()
{
    mci::MediaChannel stream = openStream(stereoOpen());
    const mci::SoundRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    QCOMPARE(ring.size(), std::size_t(4 * 7056));
    const QByteArray silence(3 * 7056, '\0');
    ring.write(0, silence.constData(), std::size_t(silence.size()));
    ring.header().written.store(quint64(silence.size()));
    QVERIFY(stream.send(record(SP::StreamWritten())));
    QVERIFY(stream.send(record(SP::StreamStart())));
    QTRY_COMPARE(ring.header().taken.load(), quint64(silence.size()));
    QTRY_VERIFY(ring.timing().playing);
    QCOMPARE(violations(), QStringList());
}

// As many streams as the helper's device plays at once stand side by side, and a stream whose channel
// the helper has closed makes room for the next, however soon the next comes after the close.
void TestPulseSoundOutput::takesTheNextStreamsAsOthersClose()
{
    std::vector<mci::MediaChannel> streams;
    for (int opened = 0; opened < SP::MostStreams; ++opened) {
        streams.push_back(openStream(stereoOpen()));
        QVERIFY(awaitRing(streams.back()).isValid());
    }
    // Each close and the open after it go at once, the next round without waiting for an answer, so
    // that the player takes some of the opens before the closes that came before them.
    for (int round = 0; round < 200; ++round) {
        mci::MediaChannel &oldest = streams[std::size_t(round % SP::MostStreams)];
        oldest.close();
        oldest = openStream(stereoOpen());
    }
    for (mci::MediaChannel &stream : streams)
        QVERIFY(awaitRing(stream).isValid());
    QCOMPARE(violations(), QStringList());
}

void TestPulseSoundOutput::refusesWhatCannotBe_data()
{
    QTest::addColumn<Lie>("lie");
    QTest::newRow("no channels") << Lie::NoChannels;
    QTest::newRow("33 channels") << Lie::TooManyChannels;
    QTest::newRow("no samples a second") << Lie::NoRate;
    QTest::newRow("a rate beyond any sound") << Lie::RateTooHigh;
    QTest::newRow("a huge segment") << Lie::HugeSegment;
    QTest::newRow("a segment of part frames") << Lie::SegmentOfPartFrames;
    QTest::newRow("an open without its channel") << Lie::OpenWithoutChannel;
    QTest::newRow("written past the ring") << Lie::WrittenPastTheRing;
    QTest::newRow("written beyond any count") << Lie::WrittenBeyondAnyCount;
    QTest::newRow("a flush past what was written") << Lie::FlushPastWritten;
    QTest::newRow("a second open on the stream") << Lie::SecondOpen;
    QTest::newRow("more streams than stand at once") << Lie::StreamsBeyondTheBound;
    QTest::newRow("a descriptor on the stream") << Lie::DescriptorOnTheStream;
    QTest::newRow("a record that is no request") << Lie::Garbage;
}

void TestPulseSoundOutput::refusesWhatCannotBe()
{
    QFETCH(Lie, lie);
    SP::StreamOpen open = stereoOpen();
    switch (lie) {
    case Lie::NoChannels: open.format.speakers.clear(); break;
    case Lie::TooManyChannels: open.format.speakers = QList<SP::Speaker>(33, SP::Speaker::Aux); break;
    case Lie::NoRate: open.format.rate = 0; break;
    case Lie::RateTooHigh: open.format.rate = 4000000000u; break;
    case Lie::HugeSegment: open.format.segmentBytes = 0xfffffffcu; break;
    case Lie::SegmentOfPartFrames: open.format.segmentBytes = 7055; break;
    default: break;
    }
    if (lie == Lie::OpenWithoutChannel) {
        QVERIFY(m_soundChannel.send(record(open)));
        QTRY_VERIFY(!violations().isEmpty());
        return;
    }
    mci::MediaChannel stream = openStream(open);
    if (lie < Lie::OpenWithoutChannel) {
        // Refused before anything is made of it: the stream's channel is closed unanswered.
        QVERIFY(stream.waitUntilReadable(10000));
        QCOMPARE(statusOf(stream), mci::MediaChannel::Received::Closed);
        QTRY_VERIFY(!violations().isEmpty());
        return;
    }
    const mci::SoundRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    std::vector<mci::MediaChannel> otherStreams;
    switch (lie) {
    case Lie::WrittenPastTheRing:
        ring.header().written.store(ring.size() + 4);
        QVERIFY(stream.send(record(SP::StreamWritten())));
        break;
    case Lie::WrittenBeyondAnyCount:
        ring.header().written.store(~quint64(0));
        QVERIFY(stream.send(record(SP::StreamStart())));
        break;
    case Lie::FlushPastWritten:
        QVERIFY(stream.send(record(SP::StreamFlush{4096})));
        break;
    case Lie::SecondOpen:
        QVERIFY(stream.send(record(open)));
        break;
    case Lie::StreamsBeyondTheBound:
        for (int opened = 1; opened <= SP::MostStreams; ++opened)
            otherStreams.push_back(openStream(open));
        break;
    case Lie::DescriptorOnTheStream:
        QVERIFY(stream.send(record(SP::StreamWritten()), STDIN_FILENO));
        break;
    default:
        QVERIFY(stream.send(QByteArray("\xff", 1)));
        break;
    }
    QTRY_VERIFY(!violations().isEmpty());
    // The player has let go of the stream, and of the helper's other streams with it.
    QVERIFY(stream.waitUntilReadable(10000));
    QCOMPARE(statusOf(stream), mci::MediaChannel::Received::Closed);
    for (mci::MediaChannel &other : otherStreams)
        QVERIFY(closesSoon(other));
    QCOMPARE(ring.header().taken.load(), quint64(0));
}

// Once a rule turns it on, the zamrel.sound category tells the stream's life, from its open to its
// end.
void TestPulseSoundOutput::logsTheStreamsLife()
{
    QLoggingCategory::setFilterRules(QStringLiteral("zamrel.sound.debug=true"));
    const auto expect = [](const QString &event) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^stream 0x[0-9a-f]+ %1$").arg(event)));
    };
    expect(QStringLiteral("open: s16le, 44100 Hz, 2 channels, segments of 7056 bytes, \"tone\\.wav\" \\(music\\)"));
    expect(QStringLiteral("ready on the server, a ring of %1 bytes").arg(4 * 7056));
    expect(QStringLiteral("flushed at 0 bytes"));
    expect(QStringLiteral("started"));
    expect(QStringLiteral("ends after 0 bytes"));
    mci::MediaChannel stream = openStream(stereoOpen());
    QVERIFY(awaitRing(stream).isValid());
    QVERIFY(stream.send(record(SP::StreamStart())));
    QVERIFY(stream.send(record(SP::StreamFlush{0})));
    // The player makes room after a flush, and starts once it has taken the requests before.
    QVERIFY(stream.waitUntilReadable(10000));
    // The output ends its streams as it goes.
    m_output.reset();
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(violations(), QStringList());
}

QTEST_GUILESS_MAIN(TestPulseSoundOutput)
#include "tst_pulsesoundoutput.moc"
