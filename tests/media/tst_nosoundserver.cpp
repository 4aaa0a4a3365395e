#include "DeviceTesting.h"

#include <QTest>

using namespace DeviceTesting;

// Runs with PULSE_SERVER pointing nowhere (see CMakeLists.txt): a file must not play in silence.
class TestNoSoundServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openFailsVisibly()
    {
        QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(QStringLiteral("nonexistent")));
        mci::GstMediaDevice device(desktopOutputs());
        const QString failure = openFailure(device, clip(QStringLiteral("tone.wav")));
        QVERIFY2(!failure.isEmpty(), "opened without a sound output");
        QVERIFY2(failure.contains(QStringLiteral("sound output")), qPrintable(failure));
        QVERIFY(!device.isOpen());
    }
};

QTEST_MAIN(TestNoSoundServer)
#include "tst_nosoundserver.moc"
