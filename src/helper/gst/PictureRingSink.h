#pragma once

#include "GstHandles.h"
#include "PictureRing.h"
#include "PictureStreamProtocol.h"
#include "StreamHandshake.h"

#include <gst/video/gstvideosink.h>
#include <gst/video/video-info.h>

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace mci {

// The video sink: hands each decoded picture to the player, which shows it in a window of its own, so
// that nothing that parses or decodes a file holds a connection to the display. An element that
// playbin takes like any other; playbin converts every picture to the one format it takes (with its
// alpha channel, when it has one: the sink shows such a picture over black).
//
// The sink makes a channel of its own and opens a stream on the player's picture channel with it; the
// player makes the stream's window and answers with the ring (PictureRing) that the pictures go
// through. When the pictures change size the stream asks for a new ring of their size, and the
// window stays. The sink offers the converter before it a pool whose buffers are the ring's slots
// (PictureSlotPool), so that each picture is converted straight into the memory the player shows it
// from. GstBaseSink hands the sink each picture at its time on the
// pipeline's clock: the sink tells the player to show its slot and keeps the buffer until the player
// gives the slot back, so that the converter waits for a slot rather than writing into one on screen.
// A picture that comes from elsewhere is copied into a free slot, or dropped when the player holds
// every slot. The pictures go as they lie; the sink tells the player how the stream's tags say they
// stand, and the player turns them. The user closing the window comes back as the error that
// GStreamer's own video sinks post for it (RESOURCE, NOT_FOUND).
class PictureRingSink
{
public:
    using Element = GstVideoSink;
    using ElementClass = GstVideoSinkClass;
    using Channel = PictureStreamProtocol::HelperEnd;

    // A new sink element (a floating reference) that opens its streams on pictureChannel.
    static GstElement *create(std::shared_ptr<Channel> pictureChannel);

    PictureRingSink(GstVideoSink *element, std::shared_ptr<Channel> pictureChannel);
    ~PictureRingSink();
    PictureRingSink(const PictureRingSink &) = delete;
    PictureRingSink &operator=(const PictureRingSink &) = delete;

    // GstBaseSink's and GstVideoSink's steps. They run on GStreamer's threads.
    bool setCaps(GstCaps *caps);
    bool proposeAllocation(GstQuery *query);
    GstFlowReturn showFrame(GstBuffer *buffer);
    // How the stream's pictures stand from now on, as its tags say.
    void setOrientation(PictureStreamProtocol::PictureOrientation orientation);
    // A flush, or the sink's stop, lets go of a converter that waits for a slot.
    void setFlushing(bool flushing);
    bool stop();

private:
    bool openStream(const GstVideoInfo &info, QString &failure);
    bool resizeStream(const GstVideoInfo &info, QString &failure);
    void useStream(PictureStreamProtocol::HelperEnd stream, PictureRing ring, const GstVideoInfo &info);
    PictureRing awaitRing(PictureStreamProtocol::HelperEnd &stream, std::size_t slotBytes, QString &failure);
    UniqueGstBuffer copyIntoFreeSlot(GstBuffer *buffer);
    void closeStream();
    void takeMessages();
    void reportWindowClosed();

    static gboolean onStreamChannel(gint descriptor, GIOCondition condition, gpointer self);

    GstVideoSink *m_element;
    StreamHandshake<PictureStreamProtocol::HelperEnd> m_handshake; // on the player's picture channel

    // The stream being shown; its channel is also read on the main loop's thread, where the player's
    // word that the window closed comes while no picture is due.
    std::mutex m_lock;
    PictureStreamProtocol::HelperEnd m_stream;
    std::shared_ptr<const PictureRing> m_ring;
    UniqueGstObject<GstBufferPool> m_pool; // over the ring
    UniqueGSource m_watch;
    std::vector<UniqueGstBuffer> m_shown; // by slot: the buffers of the slots that the player holds
    GstVideoInfo m_info;           // of the stream's pictures
    PictureStreamProtocol::PictureOrientation m_orientation = PictureStreamProtocol::PictureOrientation::Upright;
    bool m_windowClosed = false;
};

} // namespace mci
