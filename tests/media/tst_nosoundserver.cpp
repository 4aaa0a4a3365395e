#include "mci/EMCIDeviceError.h"
#include "mci/DesktopOutputs.h"
#include "mci/GstMediaDevice.h"

#include <QTest>

// Runs with PULSE_SERVER pointing nowhere (see CMakeLists.txt): a file must not play in silence.
class TestNoSoundServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openFailsVisibly()
    {
        QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(QStringLiteral("nonexistent")));
        mci::GstMediaDevice device(std::make_shared<mci::DesktopOutputs>());
        try {
            device.open(QStringLiteral(ZAMREL_CLIPS "/tone.wav"));
            QFAIL("opened without a sound output");
        } catch (const EMCIDeviceError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("sound output")), qPrintable(error.message()));
        }
        QVERIFY(!device.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestNoSoundServer)
#include "tst_nosoundserver.moc"
