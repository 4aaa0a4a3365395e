#pragma once

#include "MediaChannel.h"
#include "MediaOutputs.h"

#include <memory>

namespace mci {

// The desktop's outputs: sound to the player, which plays it to the sound server (see SoundRingSink),
// picture to a sink that opens its own top-level window on the display server that the player's
// windows are on.
class DesktopOutputs : public MediaOutputs
{
public:
    // The display server of the player's windows: an X server (XWayland on a Wayland session), or
    // the Wayland compositor itself on Qt's wayland platform.
    enum class Display { X11, Wayland };

    // The sound sinks open their streams on soundChannel; without one, a file's sound cannot play.
    explicit DesktopOutputs(Display display = Display::X11, std::shared_ptr<MediaChannel> soundChannel = nullptr);

    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

private:
    static const char *videoSinkFactoryName(Display display);

    Display m_display;
    std::shared_ptr<MediaChannel> m_soundChannel;
};

} // namespace mci
