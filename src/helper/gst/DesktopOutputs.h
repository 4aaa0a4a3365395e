#pragma once

#include "MediaOutputs.h"

namespace mci {

// The desktop's outputs: sound to the sound server (PulseAudio, or PipeWire through its PulseAudio
// interface), picture to a sink that opens its own top-level window on the display server that the
// player's windows are on.
class DesktopOutputs : public MediaOutputs
{
public:
    // The display server of the player's windows: an X server (XWayland on a Wayland session), or
    // the Wayland compositor itself on Qt's wayland platform.
    enum class Display { X11, Wayland };

    explicit DesktopOutputs(Display display = Display::X11);

    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

private:
    static const char *videoSinkFactoryName(Display display);

    Display m_display;
};

} // namespace mci
