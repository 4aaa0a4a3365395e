#include "PipelineRemains.h"
#include "ProcessResources.h"
#include "EMCIDeviceError.h"
#include "DeviceTesting.h"
#include "RingOutputs.h"
#include "GstMediaDevice.h"
#include "MediaHelperOutputs.h"
#include "RemoteMediaDevice.h"
#include "VideoWindows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using mci::Mode;
using mci::Notice;

using namespace DeviceTesting;

namespace {

// What is done to the open file while it plays.
enum class FileFault { Deleted, Truncated, Replaced, Overwritten };

QString playFailure(mci::MediaDevice &device)
{
    return failureOf([&] { device.play(); });
}

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

bool soundServerAnswers()
{
    return run(QStringLiteral("pactl"), {QStringLiteral("info")});
}

// The session's sound server, started the way scripts/headless-session starts it. The killed one
// stays a zombie until the session ends, and its pid file would stop the new one.
bool startSoundServer()
{
    const QString log = qEnvironmentVariable("ZAMREL_SESSION") + QStringLiteral("/pulse-restarted.log");
    if (!run(QStringLiteral("pulseaudio"), {QStringLiteral("--daemonize=yes"), QStringLiteral("-n"),
                                            QStringLiteral("--use-pid-file=no"),
                                            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=file:") + log,
                                            QStringLiteral("--load=module-null-sink sink_name=zamrel_sink"),
                                            QStringLiteral("--load=module-native-protocol-unix")}))
        return false;
    QDeadlineTimer deadline(10000);
    while (!soundServerAnswers()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("zamrel_sink")});
}

// The player's device, which holds the file's name, with the real helper behind it.
std::unique_ptr<mci::RemoteMediaDevice> playerDevice(mci::MediaHelperOutputs &outputs)
{
    return std::make_unique<mci::RemoteMediaDevice>(QStringLiteral(ZAMREL_MEDIA_HELPER_PROGRAM), QStringList(), outputs);
}

pid_t soundServerPid()
{
    QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    return pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toInt()) : 0;
}

} // namespace

// Faults that come while a file plays: the file changes under the player, the sound server dies.
// Each ends in a notice or an error, never a hang, and the device stays usable.
class TestPlaybackFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void fileChangesWhilePlaying_data();
    void fileChangesWhilePlaying();
    void playAfterStopAndDeletionReportsIt();
    void soundServerDiesAndComesBack();
    void damagedStreamThroughStopAndPlay_data();
    void damagedStreamThroughStopAndPlay();

private:
    ProcessResources m_baseline;
    mci::MediaHelperOutputs m_playerOutputs{QStringLiteral(ZAMREL_MEDIA_HELPER_PROGRAM)};
};

void TestPlaybackFaults::initTestCase()
{
    qRegisterMetaType<Notice>();
    QVERIFY2(!qEnvironmentVariableIsEmpty("ZAMREL_SESSION"), "run inside scripts/headless-session");
    QVERIFY2(PipelineRemains::startTracking(), "run with GST_TRACERS=leaks");
    // The first video window makes the display's one-time set-up, which stays.
    {
        mci::GstMediaDevice device(desktopOutputs());
        device.open(clip(QStringLiteral("tone.wmv")));
        QTRY_COMPARE_WITH_TIMEOUT(videoWindows().size(), 1, 5000);
    }
    PipelineRemains::install();
    m_baseline = ProcessResources::now();
}

// Nothing of a file outlives its device, whatever happened to it.
void TestPlaybackFaults::cleanup()
{
    QCOMPARE(PipelineRemains::livePipelines(), QStringList());
    const QStringList criticals = PipelineRemains::takeCriticals();
    QVERIFY2(criticals.isEmpty(), qPrintable(criticals.join(QLatin1Char('\n'))));
    QCOMPARE(ProcessResources::now().descriptors, m_baseline.descriptors);
}

void TestPlaybackFaults::fileChangesWhilePlaying_data()
{
    QTest::addColumn<QString>("clipName");
    QTest::addColumn<FileFault>("fault");
    QTest::addColumn<QList<Notice>>("ends");  // the notices that may end the play
    QTest::addColumn<bool>("playsAgain");     // whether the next play starts, or reports the file gone

    const QList<Notice> toTheEnd{Notice::Successful};
    const QList<Notice> anyEnd{Notice::Successful, Notice::Failure};
    // The open file stays readable after its name is gone: the play goes on to the end,
    // and the next play says that the file is gone.
    QTest::newRow("deleted mp3") << "long.mp3" << FileFault::Deleted << toTheEnd << false;
    QTest::newRow("deleted avi") << "long.avi" << FileFault::Deleted << toTheEnd << false;
    QTest::newRow("replaced by another file") << "long.mp3" << FileFault::Replaced << toTheEnd << false;
    // The same file cut short or rewritten: the demuxers see its end early or garbage.
    QTest::newRow("truncated mp3") << "long.mp3" << FileFault::Truncated << anyEnd << true;
    QTest::newRow("truncated avi") << "long.avi" << FileFault::Truncated << anyEnd << true;
    QTest::newRow("overwritten in place") << "long.avi" << FileFault::Overwritten << anyEnd << true;
}

void TestPlaybackFaults::fileChangesWhilePlaying()
{
    QFETCH(QString, clipName);
    QFETCH(FileFault, fault);
    QFETCH(QList<Notice>, ends);
    QFETCH(bool, playsAgain);

    QTemporaryDir dir;
    const QString path = dir.filePath(clipName);
    QVERIFY(QFile::copy(clip(clipName), path));
    {
        const auto player = playerDevice(m_playerOutputs);
        mci::MediaDevice &device = *player;
        QSignalSpy spy(&device, &mci::MediaDevice::notified);
        device.open(path);
        QCOMPARE(device.play(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300, 5000);

        switch (fault) {
        case FileFault::Deleted:
            QVERIFY(QFile::remove(path));
            break;
        case FileFault::Truncated:
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 10));
            break;
        case FileFault::Replaced:
            QVERIFY(QFile::copy(clip(QStringLiteral("tone.wav")), dir.filePath(QStringLiteral("new.wav"))));
            QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("new.wav"))).constData(),
                             QFile::encodeName(path).constData()) == 0);
            break;
        case FileFault::Overwritten: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QFile other(clip(QStringLiteral("tone.wav")));
            QVERIFY(other.open(QIODevice::ReadOnly));
            file.write(other.readAll());
            file.resize(file.pos());
            break;
        }
        }

        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 8000);
        QVERIFY2(ends.contains(notices(spy).constFirst()), "the play ended in a way it must not");
        QCOMPARE(device.mode(), Mode::Stopped);

        if (playsAgain) {
            // What is left plays again and answers Stop (GStreamer does not always bring the
            // replay of a truncated AVI to its end).
            QCOMPARE(playFailure(device), QString());
            QCOMPARE(device.mode(), Mode::Playing);
            QCOMPARE(device.stop(), 0);
            QCOMPARE(device.mode(), Mode::Stopped);
        } else {
            QVERIFY(playFailure(device).contains(QStringLiteral("deleted or replaced")));
            QCOMPARE(device.mode(), Mode::Stopped);
            QVERIFY(device.isOpen());
        }
    }
}

// The error reaches whoever presses Play, at that moment; the device stays open and stopped.
void TestPlaybackFaults::playAfterStopAndDeletionReportsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("piesen.mp3"));
    QVERIFY(QFile::copy(clip(QStringLiteral("long.mp3")), path));
    const auto player = playerDevice(m_playerOutputs);
    mci::MediaDevice &device = *player;
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(path);
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300, 5000);
    QCOMPARE(device.stop(), 0);
    QVERIFY(QFile::remove(path));

    const QString message = playFailure(device);
    QVERIFY2(message.contains(path) && message.contains(QStringLiteral("deleted or replaced")), qPrintable(message));
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, device.resume());
    QCOMPARE(device.mode(), Mode::Stopped);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Aborted}); // of the stop; nothing else started

    // Back under its name, the same file plays on.
    QVERIFY(QFile::copy(clip(QStringLiteral("long.mp3")), path));
    QVERIFY(playFailure(device).contains(QStringLiteral("deleted or replaced"))); // another file now
    device.open(path);
    QCOMPARE(playFailure(device), QString());
}

void TestPlaybackFaults::soundServerDiesAndComesBack()
{
    const pid_t server = soundServerPid();
    QVERIFY2(server > 0, "no pid file of the session's sound server");
    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    device.open(clip(QStringLiteral("long.avi")));
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300, 5000);

    QCOMPARE(::kill(server, SIGKILL), 0);
    // The tests after this one need the server, whatever happens here.
    const auto restore = qScopeGuard([] {
        if (!soundServerAnswers())
            startSoundServer();
    });
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 8000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Failure});
    QCOMPARE(device.lastError(), int(mci::GstMediaDevice::PlaybackFailed));
    QCOMPARE(device.mode(), Mode::Stopped);
    // With no server, a new open fails with a clear message rather than hang.
    try {
        device.open(clip(QStringLiteral("tone.wav")));
        QFAIL("opened without a sound server");
    } catch (const EMCIDeviceError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("sound output")), qPrintable(error.message()));
    }

    QVERIFY(startSoundServer());
    device.open(clip(QStringLiteral("tone.wav")));
    QCOMPARE(device.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 8000);
    QCOMPARE(notices(spy).last(), Notice::Successful);
}

// Damaged files on which GStreamer 1.22 itself has failed (docs/known-gstreamer-faults.md), through
// what a user does: the open (which returns to the start, a flush), Play, Stop, Play to the end, and
// Play again from the end (another flush). Whether the fault comes depends on where GStreamer's
// threads are at the flush, so the file comes round a few times; it plays each time, and then the
// next good file does.
void TestPlaybackFaults::damagedStreamThroughStopAndPlay_data()
{
    QTest::addColumn<QString>("path");
    // mpg123audiodec asked for a buffer of negative size after the flush, and GLib aborted the process.
    QTest::newRow("mono mp3 with a stereo frame") << QStringLiteral(ZAMREL_CORPUS "/special/stereo-frame.mp3");
    // The same, at the first preroll, for the encoder's delay clipped off a frame of another layer.
    QTest::newRow("mp3 with frames of another layer")
        << QStringLiteral(ZAMREL_CORPUS "/special/other-layer-frames.mp3");
}

void TestPlaybackFaults::damagedStreamThroughStopAndPlay()
{
    QFETCH(QString, path);
    constexpr int Rounds = 5;

    mci::GstMediaDevice device(desktopOutputs());
    QSignalSpy spy(&device, &mci::MediaDevice::notified);
    for (int round = 0; round < Rounds; ++round) {
        spy.clear();
        device.open(path);
        QCOMPARE(device.play(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(device.position() > 200, 5000);
        QCOMPARE(device.stop(), 0);
        QCOMPARE(device.play(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 8000);
        QCOMPARE(device.play(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 8000);
        QCOMPARE(notices(spy), (QList<Notice>{Notice::Aborted, Notice::Successful, Notice::Successful}));
    }

    spy.clear();
    device.open(clip(QStringLiteral("tone.mp3")));
    QCOMPARE(device.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 8000);
    QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
}

QTEST_MAIN(TestPlaybackFaults)
#include "tst_playbackfaults.moc"
