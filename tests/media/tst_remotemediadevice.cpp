#include "DeviceTesting.h"
#include "mci/RemoteMediaDevice.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#include <thread>

using namespace DeviceTesting;
using mci::Notice;

// The media device as the player has it: the real device in its helper process, behind the proxy.
class TestRemoteMediaDevice : public QObject
{
    Q_OBJECT

    static mci::RemoteMediaDevice *remoteDevice()
    {
        return new mci::RemoteMediaDevice(QStringLiteral(ZAMREL_MEDIA_HELPER_PROGRAM), {});
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        QVERIFY(!device->isOpen());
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
        QCOMPARE(lost.at(0).at(0).toString(), QString());
    }

    void missingHelperFailsTheOpen()
    {
        mci::RemoteMediaDevice device(QStringLiteral("/nonexistent/zamrel-media-helper"), {});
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
        QVERIFY(::kill(pid_t(device->helperProcessId()), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QCOMPARE(lost.at(0).at(0).toString(),
                 QStringLiteral("The media layer stopped unexpectedly while \"%1\" was open (SIGKILL).")
                     .arg(clip(QStringLiteral("long.mp3"))));
        QCOMPARE(DeviceTesting::notices(notices), QList<Notice>{Notice::Failure});
        QVERIFY(!device->isOpen());
        QCOMPARE(failureOf([&] { device->stop(); }), QStringLiteral("No MCI device open"));
        device->open(clip(QStringLiteral("tone.wav")));
        QCOMPARE(device->play(), 0);
    }
};

QTEST_MAIN(TestRemoteMediaDevice)
#include "tst_remotemediadevice.moc"
