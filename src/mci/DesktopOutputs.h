#pragma once

#include "GstHandles.h"
#include "MediaOutputs.h"

namespace mci {

// The desktop's outputs: sound to the sound server (PulseAudio, or PipeWire through its PulseAudio
// interface), picture to a sink that opens its own top-level window on the display server of Qt's
// platform in use.
class DesktopOutputs : public MediaOutputs
{
public:
    DesktopOutputs() = default;
    ~DesktopOutputs() override;
    DesktopOutputs(const DesktopOutputs &) = delete;
    DesktopOutputs &operator=(const DesktopOutputs &) = delete;

    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

private:
    void keepSoundServerLoop() const;
    static const char *videoSinkFactoryName();

    // A sound sink held open for as long as these outputs are in use; see keepSoundServerLoop().
    mutable UniqueGstObject<GstElement> m_loopKeeper;
};

} // namespace mci
