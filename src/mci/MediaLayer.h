#pragma once

namespace mci {

class MediaDevice;

// The program's way to its media module. The module brings GStreamer and the sound server's library
// with it, which the program's start would otherwise wait for before its window could be made; it is
// loaded once, by the warm-up after the window is painted or else by the first device that needs it,
// from its place beside the program (ZAMREL_MEDIA_MODULE, relative to the executable's folder).
class MediaLayer
{
public:
    // A new device of the module; loads the module first, or waits for a load in progress.
    // Throws EMCIDeviceError with the loader's message when the module cannot be loaded.
    static MediaDevice *createDevice();
    // Whether the module is loaded, without waiting for it.
    static bool isLoaded();
    // Loads the module and lets it load ahead what the first open needs; a module that cannot be
    // loaded is left for the first device to report. Meant for a worker thread.
    static void warmUp();
};

} // namespace mci
