#pragma once

#include "GstHandles.h"
#include "PictureRing.h"

#include <gst/gst.h>

#include <memory>
#include <optional>

namespace mci {

// A buffer pool whose buffers are the slots of a picture ring, so that the converter before the video
// sink writes each picture straight into the memory that the player shows it from. It holds as many
// buffers as the ring has slots, whatever the element that takes it asks for: a buffer comes back to
// the pool only once nobody refers to it, which for a picture on screen is once the player has given
// its slot back. The ring stays mapped while any of its buffers is alive.
class PictureSlotPool
{
public:
    // A new pool for pictures of caps, frameBytes each, configured and inactive.
    static UniqueGstObject<GstBufferPool> create(std::shared_ptr<const PictureRing> ring, GstCaps *caps, std::size_t frameBytes);

    // The slot that buffer lies in when it is one of pool's, else nothing.
    static std::optional<quint32> slotOf(GstBufferPool *pool, GstBuffer *buffer);
};

} // namespace mci
