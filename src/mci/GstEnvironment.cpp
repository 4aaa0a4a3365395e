#include "GstEnvironment.h"

#include <QGuiApplication>

#include <mutex>

namespace mci {

namespace {

bool factoryExists(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// Whether the sink can reach its display server; xvimagesink fails here when the X server
// has no XVideo adaptor (Xvfb, some remote displays).
bool sinkCanOpenDisplay(const char *name)
{
    GstElement *sink = gst_element_factory_make(name, nullptr);
    if (!sink)
        return false;
    const bool usable = gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return usable;
}

} // namespace

// Safe from any thread: the first caller does the work, the others wait until it is done, so that
// nobody sees GStreamer initialised before the decoder preference is in place.
void GstEnvironment::ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);

        // playbin would pick the libav MP3 decoder (same rank, earlier name); mpg123 starts sooner
        // and needs less memory. A decoder disabled through GST_PLUGIN_FEATURE_RANK stays disabled.
        GstPluginFeature *mpg123 = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
        if (mpg123) {
            if (gst_plugin_feature_get_rank(mpg123) > GST_RANK_NONE)
                gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY + 1);
            gst_object_unref(mpg123);
        }
    });
}

GstElement *GstEnvironment::createAudioSink()
{
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    // Segments of 40 ms instead of 10 ms: a quarter of the wake-ups while playing, and no later
    // start, since the decoder fills the first segment at once.
    if (sink)
        g_object_set(sink, "client-name", "Zamrel player", "latency-time", gint64(40 * 1000),
                     "buffer-time", gint64(400 * 1000), nullptr);
    return sink;
}

GstElement *GstEnvironment::createVideoSink()
{
    const char *name = videoSinkFactoryName();
    return name ? gst_element_factory_make(name, nullptr) : nullptr;
}

GstElement *GstEnvironment::createDiscardingSink()
{
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (sink)
        g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
}

// Chosen once per process: no probing of console or KMS sinks the way autovideosink does. The sink
// talks to the display server that Qt's platform talks to, the compositor on Qt's wayland platform and
// the X server on xcb (XWayland on a Wayland session), so that the video window is where the
// program's windows are.
const char *GstEnvironment::videoSinkFactoryName()
{
    static const char *const chosen = [] () -> const char * {
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && factoryExists("waylandsink"))
            return "waylandsink";
        if (sinkCanOpenDisplay("xvimagesink"))
            return "xvimagesink";
        if (factoryExists("ximagesink"))
            return "ximagesink";
        return nullptr;
    }();
    return chosen;
}

} // namespace mci
