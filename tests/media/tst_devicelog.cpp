/*
 * Runs a media device while a hook collects log output, then checks which lines came through. The
 * first test provokes a failed open with a Qt message handler installed; the second plays a clip
 * with GStreamer's default log function exchanged for a recording one. The hooks are plain
 * functions without a test object, so they write to lists at file level, which outlive a data row
 * and are emptied at the start of the next.
 */
#include "DeviceTesting.h"

#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <mutex>

namespace {

QStringList recordedCategories;

void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    recordedCategories.append(QString::fromLatin1(context.category));
}

// GStreamer's log as "category: message", from whichever thread logs.
std::mutex gstLogLock;
QStringList gstLog;

void recordGstMessage(GstDebugCategory *category, GstDebugLevel, const gchar *, const gchar *, gint, GObject *,
                      GstDebugMessage *message, gpointer)
{
    const std::lock_guard<std::mutex> lock(gstLogLock);
    gstLog.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(gst_debug_category_get_name(category)),
                                               QString::fromUtf8(gst_debug_message_get(message))));
}

// Compares only the start of a line, because what follows a text such as "zamrelsoundsink: stream
// open: " varies from stream to stream.
bool gstLogged(const QString &start)
{
    const std::lock_guard<std::mutex> lock(gstLogLock);
    return std::any_of(gstLog.cbegin(), gstLog.cend(), [&start](const QString &line) { return line.startsWith(start); });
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
        // Rules in this variable take precedence over setFilterRules(), so they would decide the
        // result in place of the row's own.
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
        // Put back before the checks, since a failed check returns from the function at once.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        // Shows that the open did fail, so that a missing log line means silence and not the lack
        // of an error.
        QVERIFY(!device.isOpen());
        QCOMPARE(recordedCategories.contains(QStringLiteral("zamrel.mci")), logged);
    }

    // The sinks tell their streams' life in GStreamer's log, under categories of their own, at the
    // debug level: nothing of theirs comes at the level of warnings.
    void theSinksLogTheirStreamsAtTheDebugLevel_data()
    {
        QTest::addColumn<QString>("threshold");
        QTest::addColumn<bool>("logged");
        // GStreamer passes messages up to the threshold: 5 is its debug level and 2 its warning
        // level, so the second row drops debug lines. The asterisk takes in both sinks'
        // categories.
        QTest::newRow("debug") << "zamrel*:5" << true;
        QTest::newRow("warnings") << "zamrel*:2" << false;
    }

    void theSinksLogTheirStreamsAtTheDebugLevel()
    {
        QFETCH(QString, threshold);
        QFETCH(bool, logged);
        gstLog.clear();
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(recordGstMessage, nullptr, nullptr);
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_from_string(threshold.toUtf8().constData(), TRUE);
        {
            // The block destroys the device before the recorder is removed, so that the lines
            // about ending streams are still caught.
            mci::GstMediaDevice device(DeviceTesting::desktopOutputs());
            // A clip with picture and sound, so that one play brings both sinks into use.
            device.open(DeviceTesting::clip(QStringLiteral("tone.wmv")));
            device.play();
            QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300, 5000);
            device.close();
        }
        gst_debug_set_threshold_from_string("", TRUE);
        gst_debug_remove_log_function(recordGstMessage);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);

        for (const char *line : {"zamrelsoundsink: stream open: ", "zamrelsoundsink: start",
                                 "zamrelsoundsink: stream ends after ", "zamrelpicturesink: stream open: ",
                                 "zamrelpicturesink: stream ends"}) {
            QCOMPARE(gstLogged(QString::fromUtf8(line)), logged);
        }
    }
};

QTEST_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
