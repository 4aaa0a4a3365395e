#include "DesktopOutputs.h"

#include "PictureRingSink.h"
#include "SoundRingSink.h"

namespace mci {

DesktopOutputs::DesktopOutputs(std::shared_ptr<MediaChannel> soundChannel, std::shared_ptr<MediaChannel> pictureChannel)
    : m_soundChannel(std::move(soundChannel)), m_pictureChannel(std::move(pictureChannel))
{
}

GstElement *DesktopOutputs::createAudioSink() const
{
    return SoundRingSink::create(m_soundChannel);
}

GstElement *DesktopOutputs::createVideoSink() const
{
    return PictureRingSink::create(m_pictureChannel);
}

} // namespace mci
