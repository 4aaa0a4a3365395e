#pragma once

#include "MediaOutputs.h"

namespace mci {

// The desktop's outputs: sound to the sound server (PulseAudio, or PipeWire through its PulseAudio
// interface), picture to a sink that opens its own top-level window on the display server of Qt's
// platform in use.
class DesktopOutputs : public MediaOutputs
{
public:
    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

private:
    static const char *videoSinkFactoryName();
};

} // namespace mci
