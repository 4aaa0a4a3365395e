#include "DeviceTesting.h"
#include "GstWarmUp.h"

#include <QScopeGuard>
#include <QTest>
#include <gst/gst.h>

#include <thread>

namespace {

bool isPluginLoaded(const char *name)
{
    GstPlugin *plugin = gst_registry_find_plugin(gst_registry_get(), name);
    if (!plugin)
        return false;
    const bool loaded = gst_plugin_is_loaded(plugin);
    gst_object_unref(plugin);
    return loaded;
}

} // namespace

// GStreamer is made ready in the background; an open that comes while that work is still going on
// finds GStreamer complete, the MP3 preference included.
class TestGstWarmUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preparesGStreamerInTheBackground()
    {
        QVERIFY(!gst_is_initialized());
        std::thread warmUp(&mci::warmUpGStreamer);
        const auto joinWarmUp = qScopeGuard([&warmUp] { warmUp.join(); });
        // Opening at once races the worker.
        mci::GstMediaDevice device(DeviceTesting::desktopOutputs());
        device.open(DeviceTesting::clip(QStringLiteral("tone.mp3")));
        QVERIFY(device.isOpen());
        GstPluginFeature *mpg123 = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
        QVERIFY(mpg123);
        QCOMPARE(gst_plugin_feature_get_rank(mpg123), guint(GST_RANK_PRIMARY + 1));
        gst_object_unref(mpg123);

        // The plugins of the usual formats, without any open of their types.
        for (const char *plugin : {"wavparse", "asf", "avi", "mpegpsdemux", "typefindfunctions"})
            QTRY_VERIFY2_WITH_TIMEOUT(isPluginLoaded(plugin), plugin, 10000);
        device.close();
    }
};

QTEST_MAIN(TestGstWarmUp)
#include "tst_gstwarmup.moc"
