#pragma once

#include "DesktopOutputs.h"

namespace mci {

// Gets GStreamer ready ahead of the first open: loads the plugin registry, the plugins that play the
// usual formats and the output sinks. Meant for a worker thread; it touches only process-wide state,
// never a pipeline or a device object.
void warmUpGStreamer(DesktopOutputs::Display display);

} // namespace mci
