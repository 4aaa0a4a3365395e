#include "DeviceTesting.h"

#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>

namespace {

QStringList recordedCategories;

void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    recordedCategories.append(QString::fromLatin1(context.category));
}

} // namespace

// The media device's own log stays silent unless the user turns it on through Qt's logging rules.
class TestDeviceLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheLoggingRulesTurnTheLogOn_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("logged");
        QTest::newRow("by default") << "" << false;
        QTest::newRow("warnings turned on") << "zamrel.mci.warning=true" << true;
        QTest::newRow("everything of the program turned on") << "zamrel.*=true" << true;
        QTest::newRow("another category turned on") << "qt.*=true" << false;
    }

    void onlyTheLoggingRulesTurnTheLogOn()
    {
        QFETCH(QString, rules);
        QFETCH(bool, logged);
        QVERIFY(qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"));
        QLoggingCategory::setFilterRules(rules);
        // Text, not media: GStreamer reports an error, which the device would log.
        QTemporaryFile notMedia;
        QVERIFY(notMedia.open());
        notMedia.write("This is a letter, not a song.\n");
        notMedia.close();

        recordedCategories.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordCategory);
        mci::GstMediaDevice device(DeviceTesting::desktopOutputs());
        DeviceTesting::openFailure(device, notMedia.fileName());
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(!device.isOpen());
        QCOMPARE(recordedCategories.contains(QStringLiteral("zamrel.mci")), logged);
    }
};

QTEST_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
