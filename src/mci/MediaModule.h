#pragma once

namespace mci {

class MediaDevice;

// What the media module (GStreamer, the sound server's library and the device over them) offers
// the program: the one symbol it exports, MediaModule::EntrySymbol, is of this type.
struct MediaModule
{
    static constexpr const char *EntrySymbol = "zamrel_media_module";

    // A new device that plays to the desktop's sound server and video windows. GUI thread.
    MediaDevice *(*createDevice)();
    // Loads ahead what the first open would otherwise wait for. Any thread.
    void (*warmUp)();
};

} // namespace mci
