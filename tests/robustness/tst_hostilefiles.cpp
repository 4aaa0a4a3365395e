#include "PipelineRemains.h"
#include "ProcessResources.h"
#include "VideoWindows.h"
#include "EMCIDeviceError.h"
#include "DeviceTesting.h"
#include "RingOutputs.h"
#include "GstMediaDevice.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

using mci::Notice;

using namespace DeviceTesting;

namespace {

// How an entry of the corpus must end when the device opens and plays it.
enum class Outcome {
    Refused,      // open() throws with a clear message within the open deadline
    PlaysToEnd,   // opens, plays about its full second, and reaches the end of stream
    EndsEarly,    // opens and reaches an end of stream well before its second is over
    FailsPlaying, // opens, then playback stops with an error: a failure notice
};

const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Refused: return "refused";
    case Outcome::PlaysToEnd: return "plays to the end";
    case Outcome::EndsEarly: return "ends early";
    case Outcome::FailsPlaying: return "fails while playing";
    }
    return "?";
}

const QString Corpus = QStringLiteral(ZAMREL_CORPUS);
const QStringList Types = {QStringLiteral("wma"), QStringLiteral("wmv"), QStringLiteral("avi"),
                           QStringLiteral("wav"), QStringLiteral("mpeg"), QStringLiteral("mp3")};

// Longest a play may take to end by itself: the one-second clips, and the largest files read to their end.
constexpr int PlayDeadlineMs = 15000;
// A play that got this far played the whole one-second clip: positions are sampled every 20 ms,
// and those of WMA stop some 280 ms short of the length that its header gives.
constexpr qint64 FullPlayMs = 650;

struct Expected
{
    Outcome outcome;
    const char *message = "";       // part of a refusal's message, where it matters
    const char *knownCritical = ""; // an assertion that GStreamer itself fails on this damage
    // Damage whose outcome depends on the decoder's timing: either outcome is right.
    std::optional<Outcome> orElse = std::nullopt;
};

// What each damage does to each type. A type missing from a variant's list ends as the variant's default.
struct Variant
{
    const char *name;
    Expected byDefault;
    QList<QPair<const char *, Expected>> byType;
};

const QList<Variant> &variants()
{
    static const QList<Variant> table = {
        {"cut-16", {Outcome::Refused}, {}},
        {"cut-10", {Outcome::EndsEarly},
         {{"wma", {Outcome::Refused}}, {"avi", {Outcome::Refused}},
          // mpegpsdemux seeks with a byte rate of zero: the packs left all carry the same clock
          {"mpeg", {Outcome::EndsEarly, "", "_gst_util_uint64_scale: assertion 'denom != 0' failed (in libgstmpegpsdemux.so"}}}},
        {"cut-50", {Outcome::EndsEarly}, {}},
        {"cut-99", {Outcome::PlaysToEnd}, {}},
        {"flipped-header", {Outcome::PlaysToEnd}, {{"wav", {Outcome::Refused}}}},
        // The video decoder may give up on a damaged frame when it comes late (a slower machine).
        {"flipped-body", {Outcome::PlaysToEnd},
         {{"avi", {Outcome::PlaysToEnd, "", "", Outcome::FailsPlaying}}}},
        {"garbage-after-header", {Outcome::Refused},
         {{"wma", {Outcome::EndsEarly}}, {"wmv", {Outcome::EndsEarly}}, {"wav", {Outcome::PlaysToEnd}}}},
        {"lying-length", {Outcome::PlaysToEnd}, {{"mpeg", {Outcome::Refused}}}},
        {"empty", {Outcome::Refused}, {}},
        {"text", {Outcome::Refused}, {}},
        {"renamed", {Outcome::PlaysToEnd}, {}},
        {"sparse", {Outcome::Refused}, {}},
        // wavparse walks the zeros after the clip as empty chunks, far beyond the open deadline.
        // mpegpsdemux scans the zeros for a time stamp; on a busy machine past the open deadline.
        {"padded", {Outcome::PlaysToEnd},
         {{"wav", {Outcome::Refused, "within 10 seconds"}}, {"mpeg", {Outcome::PlaysToEnd, "", "", Outcome::Refused}}}},
        {"unreadable", {Outcome::Refused, "cannot be opened: Permission denied"}, {}},
    };
    return table;
}

} // namespace

// Every entry of the hostile-file corpus (tests/robustness/make-hostile-corpus) through the device's
// open and play: each ends as its row says, within the deadlines, and leaves nothing behind.
class TestHostileFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyEntryEndsCleanly_data();
    void everyEntryEndsCleanly();

private:
    ProcessResources m_baseline;
};

void TestHostileFiles::initTestCase()
{
    qRegisterMetaType<Notice>();
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "run inside scripts/headless-session");
    QVERIFY2(QFile::exists(Corpus + QStringLiteral("/mp3/renamed.mp3")), "corpus missing; make-hostile-corpus makes it");
    // The unreadable entries mean something only to a process that file permissions bind
    // (CMakeLists.txt drops root's right to override them).
    const int fd = ::open(QFile::encodeName(Corpus + QStringLiteral("/mp3/unreadable.mp3")).constData(), O_RDONLY);
    QVERIFY2(fd < 0 && errno == EACCES, "the unreadable entries can be read: run without CAP_DAC_OVERRIDE");
    QVERIFY2(PipelineRemains::startTracking(), "run with GST_TRACERS=leaks");

    // GStreamer's one-time set-up, the sound server's connection and the display's for the first
    // video window come with the first file; the baseline is what stays after that.
    {
        mci::GstMediaDevice device(desktopOutputs());
        device.open(clip(QStringLiteral("tone.wmv")));
        QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    }
    PipelineRemains::install();
    QCOMPARE(PipelineRemains::livePipelines(), QStringList());
    m_baseline = ProcessResources::now();
}

void TestHostileFiles::everyEntryEndsCleanly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("knownCritical");
    QTest::addColumn<Outcome>("alternative");

    for (const Variant &variant : variants()) {
        for (const QString &type : Types) {
            Expected expected = variant.byDefault;
            for (const auto &exception : variant.byType) {
                if (type == QLatin1String(exception.first))
                    expected = exception.second;
            }
            const QString name = QStringLiteral("%1.%2").arg(QLatin1String(variant.name), type);
            QTest::newRow(qPrintable(name)) << QStringLiteral("%1/%2/%3").arg(Corpus, type, name)
                                            << expected.outcome << QString::fromLatin1(expected.message)
                                            << QString::fromLatin1(expected.knownCritical)
                                            << expected.orElse.value_or(expected.outcome);
        }
    }

    const QString special = Corpus + QStringLiteral("/special/");
    QTest::newRow("fifo") << special + "fifo.mp3" << Outcome::Refused << "not a regular file" << "" << Outcome::Refused;
    QTest::newRow("directory") << special + "folder.mp3" << Outcome::Refused << "is a folder" << "" << Outcome::Refused;
    QTest::newRow("/dev/zero") << "/dev/zero" << Outcome::Refused << "not a regular file" << "" << Outcome::Refused;
    QTest::newRow("symlink to /dev/zero") << special + "zero.mp3" << Outcome::Refused << "not a regular file" << "" << Outcome::Refused;
    QTest::newRow("symlink loop") << special + "loop-a.mp3" << Outcome::Refused << "symbolic links" << "" << Outcome::Refused;
    QTest::newRow("dangling symlink") << special + "dangling.mp3" << Outcome::Refused << "does not exist" << "" << Outcome::Refused;
    // ASF damage that GStreamer 1.22 meets with a thread still plugging decoders (the error) or with
    // an allocation that ends the process (the index). asfdemux reports the stream it cannot read
    // while it goes on with the file: whether the error or the preroll comes first is up to timing.
    QTest::newRow("unknown error correction.wma") << special + "unknown-error-correction.wma" << Outcome::Refused
                                                  << "demultiplex" << "" << Outcome::PlaysToEnd;
    QTest::newRow("unknown error correction.wmv") << special + "unknown-error-correction.wmv" << Outcome::Refused
                                                  << "demultiplex" << "" << Outcome::PlaysToEnd;
    QTest::newRow("huge index.wmv") << special + "huge-index.wmv" << Outcome::Refused << "index" << ""
                                    << Outcome::Refused;
    // libgme's emulator reads outside its memory on this one; the player plays no Game Boy sound.
    QTest::newRow("game boy sound.gbs") << special + "io-registers.gbs" << Outcome::Refused << "Game Boy sound" << ""
                                        << Outcome::Refused;
    QTest::newRow("symlink to a clip") << special + "link.mp3" << Outcome::PlaysToEnd << "" << "" << Outcome::PlaysToEnd;
    QTest::newRow("every awkward character")
        << special + " -x \"quoted\" 'single' #1 100% why? new\nline .mp3" << Outcome::PlaysToEnd << "" << ""
        << Outcome::PlaysToEnd;
    // Qt names files by QString: a name that is not UTF-8 reaches the device with U+FFFD in place
    // of its bytes, a name that does not exist.
    QTest::newRow("name not UTF-8")
        << QFile::decodeName(QFile::encodeName(special) + "-caf\xe9 #1 100% why?\n.mp3") << Outcome::Refused
        << "does not exist" << "" << Outcome::Refused;
}

void TestHostileFiles::everyEntryEndsCleanly()
{
    QFETCH(QString, path);
    QFETCH(Outcome, outcome);
    QFETCH(QString, message);
    QFETCH(QString, knownCritical);
    QFETCH(Outcome, alternative);

    auto device = std::make_unique<mci::GstMediaDevice>(desktopOutputs());
    QSignalSpy spy(device.get(), &mci::MediaDevice::notified);
    QElapsedTimer timer;
    timer.start();
    const QString failure = openFailure(*device, path);
    const qint64 openMs = timer.elapsed();
    QVERIFY2(openMs < device->openDeadline() + OpenDeadlineSlackMs, qPrintable(QStringLiteral("open took %1 ms").arg(openMs)));

    Outcome actual = Outcome::Refused;
    QString detail = failure;
    if (failure.isEmpty()) {
        QCOMPARE(device->play(), 0);
        // How far playback got, from the positions seen on the way (at the end the device
        // reports the length that the file claims, whatever was played).
        qint64 reachedMs = 0;
        const QDeadlineTimer deadline(PlayDeadlineMs);
        while (spy.isEmpty() && !deadline.hasExpired()) {
            if (device->mode() == mci::Mode::Playing)
                reachedMs = qMax(reachedMs, device->position());
            spy.wait(20);
        }
        QVERIFY2(!spy.isEmpty(), qPrintable(QStringLiteral("no end of the play within %1 ms").arg(PlayDeadlineMs)));
        const Notice notice = spy.constFirst().at(0).value<Notice>();
        QVERIFY(notice == Notice::Successful || notice == Notice::Failure);
        actual = notice == Notice::Failure ? Outcome::FailsPlaying
                 : reachedMs >= FullPlayMs ? Outcome::PlaysToEnd
                                           : Outcome::EndsEarly;
        detail = QStringLiteral("reached %1 ms of %2 ms").arg(reachedMs).arg(device->length());
    }
    QVERIFY2(actual == outcome || actual == alternative, qPrintable(QStringLiteral("%1 (%2), expected %3")
                                               .arg(QLatin1String(outcomeName(actual)), detail,
                                                    QLatin1String(outcomeName(outcome)))));
    if (actual == Outcome::Refused) {
        QVERIFY2(!failure.contains(QStringLiteral("Unknown error code")), qPrintable(failure));
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QVERIFY(!device->isOpen());
    }

    // All of the device goes, its outputs' connection to the sound server included.
    device.reset();
    QCOMPARE(PipelineRemains::livePipelines(), QStringList());
    QStringList criticals = PipelineRemains::takeCriticals();
    if (!knownCritical.isEmpty())
        criticals.removeIf([&knownCritical](const QString &critical) { return critical.contains(knownCritical); });
    QVERIFY2(criticals.isEmpty(), qPrintable(criticals.join(QLatin1Char('\n'))));
    QCOMPARE(ProcessResources::now().descriptors, m_baseline.descriptors);
    QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 0, 5000);
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
