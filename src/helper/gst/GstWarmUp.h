#pragma once

namespace mci {

// Gets GStreamer ready ahead of the first open: loads the plugin registry, the plugins that play the
// usual formats. Meant for a worker thread; it touches only process-wide state,
// never a pipeline or a device object.
void warmUpGStreamer();

} // namespace mci
