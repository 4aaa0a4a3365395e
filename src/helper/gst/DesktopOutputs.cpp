#include "DesktopOutputs.h"

#include "SoundRingSink.h"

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

DesktopOutputs::DesktopOutputs(Display display, std::shared_ptr<MediaChannel> soundChannel)
    : m_display(display), m_soundChannel(std::move(soundChannel))
{
}

GstElement *DesktopOutputs::createAudioSink() const
{
    return SoundRingSink::create(m_soundChannel);
}

GstElement *DesktopOutputs::createVideoSink() const
{
    const char *name = videoSinkFactoryName(m_display);
    return name ? gst_element_factory_make(name, nullptr) : nullptr;
}

// Chosen once per process: no probing of console or KMS sinks the way autovideosink does. The sink
// talks to the display server of the player's windows, so that the video window is where they are.
const char *DesktopOutputs::videoSinkFactoryName(Display display)
{
    static const char *const chosen = [display] () -> const char * {
        if (display == Display::Wayland && factoryExists("waylandsink"))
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
