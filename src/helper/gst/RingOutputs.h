#pragma once

#include "MediaOutputs.h"
#include "PictureStreamProtocol.h"
#include "SoundStreamProtocol.h"

#include <memory>

namespace mci {

// The outputs that hand a file's sound and pictures to the player through rings in shared memory:
// the sound sink (SoundRingSink) to its sound output, which plays it to the sound server, the video
// sink (PictureRingSink) to its picture output, which shows it in the program's video windows.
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
