#include "DeviceTesting.h"

#include <QTest>

using namespace DeviceTesting;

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

        mci::GstMediaDevice device(desktopOutputs());
        const QString failure = openFailure(device, clip(file));
        QVERIFY2(!failure.isEmpty(), "opened without a decoder");
        QVERIFY2(failure.contains(missing, Qt::CaseInsensitive), qPrintable(failure));
        QVERIFY(!device.isOpen());
        // The other types still play.
        device.open(clip(QStringLiteral("tone.wav")));
        QVERIFY(device.isOpen());
    }
};

QTEST_MAIN(TestDisabledDecoder)
#include "tst_disableddecoder.moc"
