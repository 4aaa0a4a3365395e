#include "DesktopOutputs.h"

#include <QGuiApplication>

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

GstElement *createPulseSink(const char *clientName)
{
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    // Segments of 40 ms instead of 10 ms: a quarter of the wake-ups while playing, and no later
    // start, since the decoder fills the first segment at once.
    if (sink)
        g_object_set(sink, "client-name", clientName, "latency-time", gint64(40 * 1000),
                     "buffer-time", gint64(400 * 1000), nullptr);
    return sink;
}

} // namespace

DesktopOutputs::~DesktopOutputs()
{
    if (m_loopKeeper)
        gst_element_set_state(m_loopKeeper.get(), GST_STATE_NULL);
}

GstElement *DesktopOutputs::createAudioSink() const
{
    keepSoundServerLoop();
    return createPulseSink("Zamrel player");
}

// pulsesink (gst-plugins-good 1.22, ext/pulse/pulsesink.c) runs all its instances on one PulseAudio
// main loop, made when the first of them opens (NULL to READY) and freed when the last one closes.
// playbin opens and closes its sound sink from the streaming threads while it plugs decoders, and
// tears it down before those threads when the pipeline stops; a thread that asks the sink for its
// caps at that moment locks a main loop that is gone, and the program aborts in
// pa_threaded_mainloop_lock(). A sink of our own, held open, keeps the main loop alive for as long
// as these outputs are in use. It has a client name of its own: the sinks of the files share the
// sound server connection of theirs, which has to be made anew after the server restarts.
void DesktopOutputs::keepSoundServerLoop() const
{
    if (m_loopKeeper)
        return;
    m_loopKeeper = adoptElement(createPulseSink("Zamrel player (idle)"));
    if (m_loopKeeper && gst_element_set_state(m_loopKeeper.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        m_loopKeeper.reset(); // no sound server now: tried again with the next file
}

GstElement *DesktopOutputs::createVideoSink() const
{
    const char *name = videoSinkFactoryName();
    return name ? gst_element_factory_make(name, nullptr) : nullptr;
}

// Chosen once per process: no probing of console or KMS sinks the way autovideosink does. The sink
// talks to the display server that Qt's platform talks to, the compositor on Qt's wayland platform and
// the X server on xcb (XWayland on a Wayland session), so that the video window is where the
// program's windows are.
const char *DesktopOutputs::videoSinkFactoryName()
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
