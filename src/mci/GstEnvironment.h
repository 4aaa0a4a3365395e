#pragma once

#include <gst/gst.h>

namespace mci {

// The process-wide GStreamer set-up: started on the first open rather than at program start,
// and the choice of output sinks.
class GstEnvironment
{
public:
    // Initialises GStreamer once and prefers the lighter mpg123 decoder for MP3.
    static void ensureInitialized();

    // The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio interface),
    // or nullptr when its sink is not installed.
    static GstElement *createAudioSink();
    // A sink that opens its own top-level window on the display server of Qt's platform in use,
    // or nullptr when none is installed.
    static GstElement *createVideoSink();
    // A sink that drops what it gets at once, without waiting for the clock.
    static GstElement *createDiscardingSink();

private:
    static const char *videoSinkFactoryName();
};

} // namespace mci
