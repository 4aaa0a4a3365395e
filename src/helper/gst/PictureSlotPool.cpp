/*
 * Wraps the slots of a picture ring as the memories of GstBuffers and finds the slot again from a
 * buffer. create() builds the shared SlotState and hangs it on a GObject pool; GStreamer then
 * calls set_config to settle size and count, and alloc_buffer when it needs a new buffer. Each
 * memory carries a SlotKeeper with its own share of the state, so its slot is marked free even
 * when the pool has gone first. slotOf() reads that same keeper back.
 */
#include "PictureSlotPool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// What the pool and every memory it wraps share: a slot is free to wrap again once the memory that
// wrapped it is gone, whichever buffer it ended up in.
struct SlotState
{
    std::shared_ptr<const mci::PictureRing> ring;
    guint frameBytes = 0;
    // Guards wrapped, since a memory may be released on any thread. ring and frameBytes need no
    // lock: create() sets them before the pool exists and they are only read afterwards.
    std::mutex lock;
    std::vector<bool> wrapped;
};

// Attached to each memory that wraps a slot.
struct SlotKeeper
{
    std::shared_ptr<SlotState> state;
    quint32 slot;
};

GQuark slotKeeperQuark()
{
    static const GQuark quark = g_quark_from_static_string("zamrel-picture-slot");
    return quark;
}

struct ZamrelPictureSlotPool
{
    GstBufferPool parent;
    // GObject allocates instances without running C++ constructors, so the shared_ptr lives on the
    // heap: create() makes it and finalize deletes it.
    std::shared_ptr<SlotState> *state;
};

struct ZamrelPictureSlotPoolClass
{
    GstBufferPoolClass parent;
};

SlotState &stateOf(GstBufferPool *pool)
{
    return **reinterpret_cast<ZamrelPictureSlotPool *>(pool)->state;
}

} // namespace

G_DEFINE_TYPE(ZamrelPictureSlotPool, zamrel_picture_slot_pool, GST_TYPE_BUFFER_POOL)

// No more buffers than slots, and the element that takes the pool gets no more: when it asks for
// more than the ring holds, it is told so and makes a pool of its own, and the sink copies.
static gboolean zamrel_picture_slot_pool_set_config(GstBufferPool *pool, GstStructure *config)
{
    SlotState &state = stateOf(pool);
    GstCaps *caps = nullptr;
    guint size = 0;
    guint minBuffers = 0;
    guint maxBuffers = 0;
    if (!gst_buffer_pool_config_get_params(config, &caps, &size, &minBuffers, &maxBuffers) || !caps)
        return FALSE;
    const guint slots = state.ring->slotCount();
    // A maximum of 0 means no limit to GStreamer, so it counts as a changed request too. With 4
    // slots, a minimum of 6 and a maximum of 0 become 4 and 4, and the answer is FALSE.
    const bool asIs = size == state.frameBytes && minBuffers <= slots && maxBuffers == slots;
    gst_buffer_pool_config_set_params(config, caps, state.frameBytes, std::min(minBuffers, slots), slots);
    const gboolean set = GST_BUFFER_POOL_CLASS(zamrel_picture_slot_pool_parent_class)->set_config(pool, config);
    return set && asIs;
}

static GstFlowReturn zamrel_picture_slot_pool_alloc_buffer(GstBufferPool *pool, GstBuffer **buffer,
                                                           GstBufferPoolAcquireParams *)
{
    const std::shared_ptr<SlotState> &state = *reinterpret_cast<ZamrelPictureSlotPool *>(pool)->state;
    quint32 slot = 0;
    {
        const std::lock_guard<std::mutex> lock(state->lock);
        // Takes the lowest free slot: flags of true, true, false, true give slot 2. Searching and
        // marking under one lock keeps two threads from taking the same slot.
        const auto unwrapped = std::find(state->wrapped.begin(), state->wrapped.end(), false);
        if (unwrapped == state->wrapped.end())
            return GST_FLOW_ERROR;
        *unwrapped = true;
        slot = quint32(unwrapped - state->wrapped.begin());
    }
    auto *keeper = new SlotKeeper{state, slot};
    GstMemory *memory = gst_memory_new_wrapped(GstMemoryFlags(0), state->ring->slot(slot), state->ring->slotBytes(),
                                               0, state->frameBytes, keeper, [](gpointer data) {
                                                   auto *gone = static_cast<SlotKeeper *>(data);
                                                   {
                                                       // The lock must be let go before the keeper is
                                                       // deleted, as the keeper may hold the last share of
                                                       // the state and with it this mutex.
                                                       const std::lock_guard<std::mutex> lock(gone->state->lock);
                                                       gone->state->wrapped[gone->slot] = false;
                                                   }
                                                   delete gone;
                                               });
    // The memory's release callback above deletes the keeper, so the qdata gets no destroy
    // function; with one, the keeper would be deleted twice.
    gst_mini_object_set_qdata(GST_MINI_OBJECT_CAST(memory), slotKeeperQuark(), keeper, nullptr);
    *buffer = gst_buffer_new();
    gst_buffer_append_memory(*buffer, memory);
    return GST_FLOW_OK;
}

static void zamrel_picture_slot_pool_finalize(GObject *object)
{
    delete reinterpret_cast<ZamrelPictureSlotPool *>(object)->state;
    G_OBJECT_CLASS(zamrel_picture_slot_pool_parent_class)->finalize(object);
}

static void zamrel_picture_slot_pool_class_init(ZamrelPictureSlotPoolClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = zamrel_picture_slot_pool_finalize;
    GST_BUFFER_POOL_CLASS(klass)->set_config = zamrel_picture_slot_pool_set_config;
    GST_BUFFER_POOL_CLASS(klass)->alloc_buffer = zamrel_picture_slot_pool_alloc_buffer;
}

static void zamrel_picture_slot_pool_init(ZamrelPictureSlotPool *self)
{
    self->state = nullptr;
}

namespace mci {

UniqueGstObject<GstBufferPool> PictureSlotPool::create(std::shared_ptr<const PictureRing> ring, GstCaps *caps,
                                                       std::size_t frameBytes)
{
    auto state = std::make_shared<SlotState>();
    // Reads the count before the ring is moved into the state; after that only state->ring may be
    // used.
    state->wrapped.assign(ring->slotCount(), false);
    state->ring = std::move(ring);
    state->frameBytes = guint(frameBytes);

    UniqueGstObject<GstBufferPool> pool(
        GST_BUFFER_POOL(gst_object_ref_sink(g_object_new(zamrel_picture_slot_pool_get_type(), nullptr))));
    reinterpret_cast<ZamrelPictureSlotPool *>(pool.get())->state = new std::shared_ptr<SlotState>(state);
    GstStructure *config = gst_buffer_pool_get_config(pool.get());
    gst_buffer_pool_config_set_params(config, caps, state->frameBytes, 0, state->ring->slotCount());
    gst_buffer_pool_set_config(pool.get(), config);
    return pool;
}

std::optional<quint32> PictureSlotPool::slotOf(GstBufferPool *pool, GstBuffer *buffer)
{
    if (!pool || buffer->pool != pool || gst_buffer_n_memory(buffer) != 1)
        return std::nullopt;
    const auto *keeper = static_cast<const SlotKeeper *>(
        gst_mini_object_get_qdata(GST_MINI_OBJECT_CAST(gst_buffer_peek_memory(buffer, 0)), slotKeeperQuark()));
    // A buffer of this pool may have had its memory replaced, so the memory itself must also carry
    // a keeper of this pool's state.
    if (!keeper || keeper->state.get() != &stateOf(pool))
        return std::nullopt;
    return keeper->slot;
}

} // namespace mci
