#include "mci/EMCIDeviceError.h"
#include "mci/DesktopOutputs.h"
#include "mci/GstMediaDevice.h"

#include <QTest>

// Runs with the decoders of these types disabled (GST_PLUGIN_FEATURE_RANK, see CMakeLists.txt):
// the error must name what is missing.
class TestDisabledDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheMissingDecoder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("missing");
        QTest::newRow("wma") << "tone.wma" << "Windows Media Audio";
        QTest::newRow("mp3") << "tone.mp3" << "MPEG-1 Layer 3";
    }

    void namesTheMissingDecoder()
    {
        QFETCH(QString, file);
        QFETCH(QString, missing);
        QVERIFY(!qEnvironmentVariableIsEmpty("GST_PLUGIN_FEATURE_RANK"));

        mci::GstMediaDevice device(std::make_shared<mci::DesktopOutputs>());
        try {
            device.open(QStringLiteral(ZAMREL_CLIPS "/") + file);
            QFAIL("opened without a decoder");
        } catch (const EMCIDeviceError &error) {
            QVERIFY2(error.message().contains(missing, Qt::CaseInsensitive), qPrintable(error.message()));
        }
        QVERIFY(!device.isOpen());
        // The other types still play.
        device.open(QStringLiteral(ZAMREL_CLIPS "/tone.wav"));
        QVERIFY(device.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestDisabledDecoder)
#include "tst_disableddecoder.moc"
