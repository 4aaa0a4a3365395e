/*
 * Runs mci::DeferredMediaDevice against two lambdas that stand for the media layer: one makes the
 * real device or throws, the other tells whether the layer is ready. Both read members of the test
 * object, so a test steers the device by setting layerReady and layerError, and then looks at made
 * and real to see what was created and which calls arrived. The tests follow the device from
 * before anything is made, through forwarding, to a failed load that is tried again.
 */
#include "FakeMediaDevice.h"
#include "mci/DeferredMediaDevice.h"
#include "mci/EMCIDeviceError.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The fake device, with the prepares it is given recorded as well.
class PreparingDevice : public FakeMediaDevice
{
public:
    void prepare(const QString &fileName) override { calls.append(QStringLiteral("prepare ") + fileName); }
};

} // namespace

// The transport bar's device before and after the media layer is there: nothing is made until a
// command needs it, and from then on every command and notice passes through unchanged.
class TestDeferredMediaDevice : public QObject
{
    Q_OBJECT

private:
    int made = 0;
    bool layerReady = false;
    QString layerError;
    // Turns null by itself when the device is destroyed, which lets a test see that the wrapper
    // deletes what it made.
    QPointer<PreparingDevice> real;

    // The caller owns the result. The lambdas read the members when they are called, so a test can
    // still change them after this returns.
    mci::DeferredMediaDevice *deferred()
    {
        return new mci::DeferredMediaDevice(
            [this]() -> mci::MediaDevice * {
                // Throws before counting, so made holds the number of devices really created.
                if (!layerError.isEmpty())
                    throw EMCIDeviceError(layerError);
                ++made;
                real = new PreparingDevice;
                return real;
            },
            [this] { return layerReady; });
    }

private Q_SLOTS:
    void init()
    {
        made = 0;
        layerReady = false;
        layerError.clear();
    }

    void answersForNothingOpenWithoutMakingTheDevice()
    {
        std::unique_ptr<mci::DeferredMediaDevice> device(deferred());
        QVERIFY(!device->isOpen());
        // None of these queries, nor close(), may create the device; made is checked at the end.
        QCOMPARE(device->capabilities().canPlay, false);
        QCOMPARE(device->lastError(), 0);
        device->close();
        // The user's choice in the dialog does not wait for the layer.
        device->prepare(QStringLiteral("/media/a.wav"));
        QCOMPARE(made, 0);
    }

    void preparesOnceTheLayerIsThere()
    {
        std::unique_ptr<mci::DeferredMediaDevice> device(deferred());
        layerReady = true;
        device->prepare(QStringLiteral("/media/a.wav"));
        // With the layer ready, prepare alone is enough to create the device, without an open.
        QCOMPARE(made, 1);
        QCOMPARE(real->calls, QStringList{QStringLiteral("prepare /media/a.wav")});
    }

    void passesCommandsAndNoticesToTheOneDeviceItMade()
    {
        std::unique_ptr<mci::DeferredMediaDevice> device(deferred());
        // Listens to the wrapper and not to the real device, so a notice counted here has been
        // passed on.
        QSignalSpy notices(device.get(), &mci::MediaDevice::notified);
        device->open(QStringLiteral("/media/a.wav"));
        QCOMPARE(made, 1);
        // Makes pause() fail, to show that the code comes back both as its result and from
        // lastError().
        real->errorFor.insert(QStringLiteral("pause"), 7);
        QCOMPARE(device->play(), 0);
        QCOMPARE(device->mode(), mci::Mode::Playing);
        QCOMPARE(device->pause(), 7);
        QCOMPARE(device->lastError(), 7);
        QCOMPARE(device->resume(), 0);
        QCOMPARE(device->stop(), 0);
        QCOMPARE(device->seekToStart(), 0);
        QCOMPARE(device->position(), 0);
        QCOMPARE(device->length(), 1000);
        QVERIFY(device->isOpen());
        QVERIFY(device->capabilities().canPlay);
        real->postNotice(mci::Notice::Successful);
        QVERIFY(notices.wait());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).value<mci::Notice>(), mci::Notice::Successful);
        device->close();
        QCOMPARE(made, 1);
        // The refused pause is in the list as well; queries such as mode() and length() are not
        // recorded.
        QCOMPARE(real->calls, (QStringList{"open /media/a.wav", "play", "pause", "resume", "stop", "seek", "close"}));
        device.reset();
        // Destroying the wrapper has destroyed the real device too.
        QVERIFY(real.isNull());
    }

    void commandWithNothingOpenGetsTheRealDevicesAnswer()
    {
        std::unique_ptr<mci::DeferredMediaDevice> device(deferred());
        // Unlike the queries, a command creates the device even with nothing open, and the
        // exception passes through to the caller.
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, device->play());
        QCOMPARE(made, 1);
    }

    void layerThatCannotBeLoadedFailsTheOpenAndIsTriedAgain()
    {
        std::unique_ptr<mci::DeferredMediaDevice> device(deferred());
        layerError = QStringLiteral("zamrel-media.so: cannot open shared object file");
        try {
            device->open(QStringLiteral("/media/a.wav"));
            QFAIL("the open did not fail");
        } catch (const EMCIDeviceError &error) {
            QCOMPARE(error.message(), layerError);
        }
        QVERIFY(!device->isOpen());
        // The same wrapper must succeed now, so a failed load may not be remembered.
        layerError.clear();
        device->open(QStringLiteral("/media/a.wav"));
        QVERIFY(device->isOpen());
    }
};

QTEST_MAIN(TestDeferredMediaDevice)
#include "tst_deferredmediadevice.moc"
