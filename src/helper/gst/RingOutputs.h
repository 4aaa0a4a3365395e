#pragma once

#include "MediaOutputs.h"
#include "PictureStreamProtocol.h"
#include "SoundStreamProtocol.h"

#include <memory>

namespace mci {

// The desktop's outputs, both in the player: sound to its sound output, which plays it to the sound
// server (see SoundRingSink), pictures to its video window (see PictureRingSink).
class RingOutputs : public MediaOutputs
{
public:
    // The sound sinks open their streams on soundChannel, the video sinks on pictureChannel; without
    // the one, a file's sound cannot play, without the other there is no video output.
    RingOutputs(std::shared_ptr<SoundStreamProtocol::HelperEnd> soundChannel,
                std::shared_ptr<PictureStreamProtocol::HelperEnd> pictureChannel);

    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;

private:
    std::shared_ptr<SoundStreamProtocol::HelperEnd> m_soundChannel;
    std::shared_ptr<PictureStreamProtocol::HelperEnd> m_pictureChannel;
};

} // namespace mci
