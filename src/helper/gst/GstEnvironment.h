#pragma once

#include <gst/gst.h>

namespace mci {

// The process-wide GStreamer set-up: started on the first open rather than at program start.
class GstEnvironment
{
public:
    // Initialises GStreamer once and prefers the lighter mpg123 decoder for MP3.
    static void ensureInitialized();
    // Whether that is done, without waiting for it.
    static bool isInitialized();
};

} // namespace mci
