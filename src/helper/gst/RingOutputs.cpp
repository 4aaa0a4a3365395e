/*
 * Creates sound and video sinks on request, passing each the shared channel for its kind, so that
 * successive sinks of one kind open their streams on the same channel.
 */
#include "RingOutputs.h"

#include "PictureRingSink.h"
#include "SoundRingSink.h"

namespace mci {

RingOutputs::RingOutputs(std::shared_ptr<SoundStreamProtocol::HelperEnd> soundChannel,
                         std::shared_ptr<PictureStreamProtocol::HelperEnd> pictureChannel)
    : m_soundChannel(std::move(soundChannel)), m_pictureChannel(std::move(pictureChannel))
{
}

GstElement *RingOutputs::createAudioSink() const
{
    return SoundRingSink::create(m_soundChannel);
}

GstElement *RingOutputs::createVideoSink() const
{
    return PictureRingSink::create(m_pictureChannel);
}

} // namespace mci
