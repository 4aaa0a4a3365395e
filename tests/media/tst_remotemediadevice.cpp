#include "DeviceTesting.h"
#include "MediaHelperOutputs.h"
#include "RemoteMediaDevice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace DeviceTesting;
using mci::Notice;

// The media device as the player has it: the real device in its helper process, behind the proxy.
class TestRemoteMediaDevice : public QObject
{
    Q_OBJECT

    // The player's outputs, which outlive its devices.
    mci::MediaHelperOutputs m_outputs{QStringLiteral(ZAMREL_MEDIA_HELPER_PROGRAM)};

    mci::RemoteMediaDevice *remoteDevice()
    {
        return new mci::RemoteMediaDevice(QStringLiteral(ZAMREL_MEDIA_HELPER_PROGRAM), {}, m_outputs);
    }

    static int descriptorCountOf(pid_t process)
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(process)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
    }

    // Makes the simple index of an ASF file claim more entries than any index can hold.
    static bool breakAsfIndex(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        // Reading everything leaves the position at the end of the file, so the write below has to
        // seek first.
        const QByteArray bytes = file.readAll();
        const QByteArray simpleIndex = QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb");
        // Gives -1 when the file has no such index; the check for at >= 0 comes first, as -1 + 52
        // would otherwise seek to byte 51 and overwrite something unrelated.
        const qsizetype at = bytes.indexOf(simpleIndex);
        // The entry count follows the object's header (24), the file's id (16), the interval (8) and the
        // largest packet count (4).
        return at >= 0 && file.seek(at + 24 + 16 + 8 + 4) && file.write(QByteArray::fromHex("ffffff7f")) == 4;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The spies keep signal arguments as QVariants, so the type is registered here, which
        // QTest runs before the first test.
        qRegisterMetaType<Notice>();
    }

    void noticesComeThroughTheEventLoop()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        QSignalSpy spy(device.get(), &mci::MediaDevice::notified);
        device->open(clip(QStringLiteral("tone.wav")));
        QVERIFY(device->isOpen());
        QVERIFY(device->capabilities().canPlay);
        QCOMPARE(device->play(), 0);
        QCOMPARE(device->play(), 0); // supersedes the first
        // No event loop has run since the two plays, so even the notice for the superseded one
        // must still be waiting.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
        QCOMPARE(notices(spy), (QList<Notice>{Notice::Superseded, Notice::Successful}));
        QCOMPARE(device->position(), device->length());
        QCOMPARE(device->mode(), mci::Mode::Stopped);
    }

    void noNoticeForAClosedFile()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        QSignalSpy spy(device.get(), &mci::MediaDevice::notified);
        device->open(clip(QStringLiteral("tone.wav")));
        device->play();
        device->close();
        QVERIFY(!device->isOpen());
        // Longer than the one-second tone, so a notice sent at its natural end would have shown up
        // by now.
        QTest::qWait(2000);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(failureOf([&] { device->play(); }), QStringLiteral("No MCI device open"));
    }

    void openFailsWithTheMediaLayersMessage()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        mci::GstMediaDevice local(desktopOutputs());
        const QString rejected = clip(QStringLiteral("mulaw.aiff"));
        QCOMPARE(openFailure(*device, rejected), openFailure(local, rejected));
        // Two empty messages would also compare equal above; this rules out that both devices
        // simply opened the file.
        QVERIFY(!device->isOpen());
    }

    // The player opens the file and the helper reads it through the descriptor: what the player
    // refuses, it refuses with the device's own words, and any name that a file can have plays.
    void filesComeOpenWithTheDevicesRefusals_data()
    {
        QTest::addColumn<QString>("fileName");
        const QString clips = QStringLiteral(ZAMREL_CLIPS);
        QTest::newRow("no name") << QString();
        QTest::newRow("missing") << clip(QStringLiteral("none.wav"));
        QTest::newRow("below a file") << clip(QStringLiteral("tone.wav/none.wav"));
        QTest::newRow("folder") << clips;
        QTest::newRow("device") << QStringLiteral("/dev/null");
        QTest::newRow("FIFO") << QStringLiteral("FIFO");
        QTest::newRow("damaged ASF index") << QStringLiteral("impossible index");
        QTest::newRow("odd name") << QStringLiteral("odd name");
    }

    void filesComeOpenWithTheDevicesRefusals()
    {
        // Some rows carry only a keyword, because their files have to be made in a temporary
        // folder that exists no longer than one run of this function.
        QFETCH(QString, fileName);
        QTemporaryDir folder;
        if (fileName == QStringLiteral("FIFO")) {
            fileName = folder.filePath(QStringLiteral("fifo.wav"));
            // Nothing opens the writing end, so an open that blocks on the FIFO would hang instead
            // of refusing it.
            QVERIFY(::mkfifo(QFile::encodeName(fileName).constData(), 0600) == 0);
        } else if (fileName == QStringLiteral("impossible index")) {
            fileName = folder.filePath(QStringLiteral("index.wmv"));
            // The damage is written in place, so it goes into a copy and the clip stays whole for
            // the other tests.
            QVERIFY(QFile::copy(clip(QStringLiteral("tone.wmv")), fileName));
            QVERIFY(breakAsfIndex(fileName));
        } else if (fileName == QStringLiteral("odd name")) {
            // Not UTF-8, with a newline and a URI's own characters.
            fileName = QFile::decodeName(QFile::encodeName(folder.path()) + "/\xff %3F#?\n.mp3");
            QVERIFY(QFile::copy(clip(QStringLiteral("tone.mp3")), fileName));
        }
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        mci::GstMediaDevice local(desktopOutputs());
        // Empty when the local device opens the file, which also decides whether the playing part
        // below runs.
        const QString expected = openFailure(local, fileName);
        QCOMPARE(openFailure(*device, fileName), expected);
        QCOMPARE(device->isOpen(), expected.isEmpty());
        if (expected.isEmpty()) {
            QSignalSpy spy(device.get(), &mci::MediaDevice::notified);
            QCOMPARE(device->play(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
            QCOMPARE(notices(spy), QList<Notice>{Notice::Successful});
        }
    }

    // Neither side keeps a file it handed over or was handed once it is done with it, and a helper
    // that cannot take files for a while (stopped, with more prepares than its socket holds) costs the
    // user nothing: the prepares are dropped and the open goes through.
    void handedFilesAreNotKept()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        device->open(clip(QStringLiteral("tone.wav")));
        const pid_t helper = pid_t(device->helperProcessId());
        const int playerDescriptors = openDescriptorCount();
        const int helperDescriptors = descriptorCountOf(helper);
        const QStringList names = {QStringLiteral("tone.mp3"), QStringLiteral("tone.wav"), QStringLiteral("tone.wma")};
        for (int round = 0; round < 10; ++round) {
            for (const QString &name : names)
                device->prepare(clip(name));
            device->open(clip(names.at(round % names.size())));
        }
        QVERIFY(::kill(helper, SIGSTOP) == 0);
        for (int round = 0; round < 1000; ++round)
            device->prepare(clip(names.at(round % names.size())));
        QVERIFY(::kill(helper, SIGCONT) == 0);
        device->open(clip(QStringLiteral("tone.wav")));
        QCOMPARE(device->helperProcessId(), qint64(helper));
        QCOMPARE(device->play(), 0);
        // The player lets go of a stream's channel and ring on its sound output's thread, once the
        // helper has closed its end.
        QTRY_COMPARE(openDescriptorCount(), playerDescriptors);
        QCOMPARE(descriptorCountOf(helper), helperDescriptors);
    }

    // A stopped helper cannot answer: a prepare that waited for it would end by killing it.
    void prepareNeverWaitsForTheHelper()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        device->open(clip(QStringLiteral("tone.wav")));
        const qint64 helper = device->helperProcessId();
        QVERIFY(::kill(pid_t(helper), SIGSTOP) == 0);
        device->prepare(clip(QStringLiteral("tone.mp3")));
        device->prepare(QString());
        QCOMPARE(device->helperProcessId(), helper);
        QVERIFY(::kill(pid_t(helper), SIGCONT) == 0);
        // The helper has to work through what was queued while it was stopped and still answer for
        // the open file.
        QCOMPARE(device->play(), 0);
        QCOMPARE(device->helperProcessId(), helper);
    }

    void helperEndingDuringAnOpenFailsIt()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        device->startHelper();
        QTRY_VERIFY(device->helperProcessId() > 0);
        const pid_t helper = pid_t(device->helperProcessId());
        QVERIFY(::kill(helper, SIGSTOP) == 0);
        // The open blocks this thread, so the signals come from another one, late enough for the
        // request to be under way. SIGABRT stays pending while the helper is stopped and ends it
        // once SIGCONT lets it run, so it never gets to answer.
        std::thread killer([helper] {
            QThread::msleep(300);
            ::kill(helper, SIGABRT);
            ::kill(helper, SIGCONT);
        });
        const QString failure = openFailure(*device, clip(QStringLiteral("tone.wav")));
        killer.join();
        QCOMPARE(failure, QStringLiteral("The media layer stopped unexpectedly while opening \"%1\" (SIGABRT).")
                              .arg(clip(QStringLiteral("tone.wav"))));
        QVERIFY(!device->isOpen());
        device->open(clip(QStringLiteral("tone.wav")));
        // A different process id shows that a new helper was started for this open.
        QVERIFY(device->helperProcessId() != helper);
    }

    // A transport command throws the loss for its error box; fileLost() then has nothing more to say.
    void helperEndingDuringACommandIsToldOnce()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        QSignalSpy lost(device.get(), &mci::MediaDevice::fileLost);
        device->open(clip(QStringLiteral("tone.wav")));
        const pid_t helper = pid_t(device->helperProcessId());
        QVERIFY(::kill(helper, SIGSTOP) == 0);
        std::thread killer([helper] {
            QThread::msleep(300);
            ::kill(helper, SIGTERM);
            ::kill(helper, SIGCONT);
        });
        const QString failure = failureOf([&] { device->play(); });
        killer.join();
        QCOMPARE(failure, QStringLiteral("The media layer stopped unexpectedly while playing \"%1\" (SIGTERM).")
                              .arg(clip(QStringLiteral("tone.wav"))));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        // The signal still comes, but with an empty message, since the exception has already
        // carried the text.
        QCOMPARE(lost.at(0).at(0).toString(), QString());
    }

    void missingHelperFailsTheOpen()
    {
        mci::RemoteMediaDevice device(QStringLiteral("/nonexistent/zamrel-media-helper"), {}, m_outputs);
        const QString failure = openFailure(device, clip(QStringLiteral("tone.wav")));
        QVERIFY2(failure.startsWith(QStringLiteral("The media layer (/nonexistent/zamrel-media-helper) cannot be started: ")),
                 qPrintable(failure));
        QVERIFY(!device.isOpen());
    }

    void helperEndingWhilePlayingLosesTheFile()
    {
        std::unique_ptr<mci::RemoteMediaDevice> device(remoteDevice());
        QSignalSpy notices(device.get(), &mci::MediaDevice::notified);
        QSignalSpy lost(device.get(), &mci::MediaDevice::fileLost);
        device->open(clip(QStringLiteral("long.mp3")));
        device->play();
        // Unlike the signals above, SIGKILL needs no stop and continue around it: no command is
        // waiting here, and the loss has to be noticed without one.
        QVERIFY(::kill(pid_t(device->helperProcessId()), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QCOMPARE(lost.at(0).at(0).toString(),
                 QStringLiteral("The media layer stopped unexpectedly while \"%1\" was open (SIGKILL).")
                     .arg(clip(QStringLiteral("long.mp3"))));
        // Qualified because the spy named notices hides the function.
        QCOMPARE(DeviceTesting::notices(notices), QList<Notice>{Notice::Failure});
        QVERIFY(!device->isOpen());
        QCOMPARE(failureOf([&] { device->stop(); }), QStringLiteral("No MCI device open"));
        // Losing the helper closes the file but not the proxy, which must open and play again.
        device->open(clip(QStringLiteral("tone.wav")));
        QCOMPARE(device->play(), 0);
    }
};

QTEST_MAIN(TestRemoteMediaDevice)
#include "tst_remotemediadevice.moc"
