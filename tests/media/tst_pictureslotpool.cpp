#include "PictureRing.h"
#include "PictureSlotPool.h"

#include <QTest>

#include <gst/video/video-info.h>

#include <future>
#include <set>

namespace {

constexpr quint32 Slots = mci::PictureRing::SlotCount;
constexpr int Width = 64;
constexpr int Height = 48;
constexpr std::size_t FrameBytes = std::size_t(Width) * 4 * Height;

struct BufferUnref
{
    void operator()(GstBuffer *buffer) const { gst_buffer_unref(buffer); }
};
using UniqueBuffer = std::unique_ptr<GstBuffer, BufferUnref>;

GstCaps *pictureCaps()
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, Width, Height);
    return gst_video_info_to_caps(&info);
}

UniqueBuffer acquire(GstBufferPool *pool, GstFlowReturn *result = nullptr)
{
    GstBufferPoolAcquireParams params{};
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    GstBuffer *buffer = nullptr;
    const GstFlowReturn returned = gst_buffer_pool_acquire_buffer(pool, &buffer, &params);
    if (result)
        *result = returned;
    return UniqueBuffer(returned == GST_FLOW_OK ? buffer : nullptr);
}

const void *dataOf(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return nullptr;
    const void *data = map.data;
    gst_buffer_unmap(buffer, &map);
    return data;
}

} // namespace

// The pool that lets the converter before the video sink write straight into the player's ring: its
// buffers are the ring's slots and no more, an element that wants more is told so, a converter that
// waits for a slot is let go at a flush, and the ring outlives the pool while a buffer is alive.
class TestPictureSlotPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void buffersAreTheSlots();
    void configOfTheElementThatTakesIt_data();
    void configOfTheElementThatTakesIt();
    void flushLetsAWaitingConverterGo();
    void slotComesBackWhenItsMemoryIsReplaced();
    void ringOutlivesThePool();

private:
    std::shared_ptr<const mci::PictureRing> m_ring;
    GstBufferPool *m_pool = nullptr;
};

void TestPictureSlotPool::initTestCase()
{
    gst_init(nullptr, nullptr);
}

void TestPictureSlotPool::init()
{
    m_ring = std::make_shared<const mci::PictureRing>(mci::PictureRing::create(Slots, FrameBytes));
    QVERIFY(m_ring->isValid());
    GstCaps *caps = pictureCaps();
    m_pool = mci::PictureSlotPool::create(m_ring, caps, FrameBytes).release();
    gst_caps_unref(caps);
}

void TestPictureSlotPool::cleanup()
{
    gst_buffer_pool_set_active(m_pool, FALSE);
    gst_object_unref(std::exchange(m_pool, nullptr));
    m_ring.reset();
}

void TestPictureSlotPool::buffersAreTheSlots()
{
    QVERIFY(gst_buffer_pool_set_active(m_pool, TRUE));
    std::vector<UniqueBuffer> buffers;
    std::set<quint32> slots;
    for (quint32 i = 0; i < Slots; ++i) {
        buffers.push_back(acquire(m_pool));
        QVERIFY(buffers.back());
        const std::optional<quint32> slot = mci::PictureSlotPool::slotOf(m_pool, buffers.back().get());
        QVERIFY(slot && *slot < Slots);
        QCOMPARE(dataOf(buffers.back().get()), static_cast<const void *>(m_ring->slot(*slot)));
        QCOMPARE(gst_buffer_get_size(buffers.back().get()), FrameBytes);
        slots.insert(*slot);
    }
    QCOMPARE(slots.size(), std::size_t(Slots));

    // Every slot is out: the next converter waits (here, being told there is none now).
    GstFlowReturn result = GST_FLOW_OK;
    QVERIFY(!acquire(m_pool, &result));
    QCOMPARE(result, GST_FLOW_EOS);

    const quint32 given = *mci::PictureSlotPool::slotOf(m_pool, buffers.front().get());
    buffers.front().reset();
    const UniqueBuffer again = acquire(m_pool);
    QVERIFY(again);
    QCOMPARE(mci::PictureSlotPool::slotOf(m_pool, again.get()), std::optional<quint32>(given));

    const UniqueBuffer elsewhere(gst_buffer_new_allocate(nullptr, FrameBytes, nullptr));
    QCOMPARE(mci::PictureSlotPool::slotOf(m_pool, elsewhere.get()), std::nullopt);
}

// What the converter's base class does with the pool it is offered: it sets its own figures; when
// the pool changes them it takes the changed ones if they still serve it, else it makes a pool of
// its own.
void TestPictureSlotPool::configOfTheElementThatTakesIt_data()
{
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("minBuffers");
    QTest::addColumn<uint>("maxBuffers");
    QTest::addColumn<bool>("takenAsIs");
    QTest::addColumn<bool>("serves");

    QTest::newRow("the figures offered") << uint(FrameBytes) << 0u << Slots << true << true;
    QTest::newRow("no limit") << uint(FrameBytes) << 0u << 0u << false << true;
    QTest::newRow("two at least") << uint(FrameBytes) << 2u << 8u << false << true;
    QTest::newRow("more than the slots") << uint(FrameBytes) << Slots + 1 << 0u << false << false;
    QTest::newRow("larger pictures") << uint(FrameBytes) * 2 << 0u << Slots << false << false;
}

void TestPictureSlotPool::configOfTheElementThatTakesIt()
{
    QFETCH(uint, size);
    QFETCH(uint, minBuffers);
    QFETCH(uint, maxBuffers);
    QFETCH(bool, takenAsIs);
    QFETCH(bool, serves);

    GstCaps *caps = pictureCaps();
    GstStructure *config = gst_buffer_pool_get_config(m_pool);
    gst_buffer_pool_config_set_params(config, caps, size, minBuffers, maxBuffers);
    QCOMPARE(bool(gst_buffer_pool_set_config(m_pool, config)), takenAsIs);
    config = gst_buffer_pool_get_config(m_pool);
    QCOMPARE(bool(gst_buffer_pool_config_validate_params(config, caps, size, minBuffers, maxBuffers)), serves);
    guint setMax = 0;
    QVERIFY(gst_buffer_pool_config_get_params(config, nullptr, nullptr, nullptr, &setMax));
    QCOMPARE(setMax, Slots);
    gst_structure_free(config);
    gst_caps_unref(caps);
}

void TestPictureSlotPool::flushLetsAWaitingConverterGo()
{
    QVERIFY(gst_buffer_pool_set_active(m_pool, TRUE));
    std::vector<UniqueBuffer> buffers;
    for (quint32 i = 0; i < Slots; ++i)
        buffers.push_back(acquire(m_pool));

    std::future<GstFlowReturn> waiting = std::async(std::launch::async, [pool = m_pool] {
        GstBuffer *buffer = nullptr;
        const GstFlowReturn result = gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
        if (buffer)
            gst_buffer_unref(buffer);
        return result;
    });
    QCOMPARE(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    gst_buffer_pool_set_flushing(m_pool, TRUE);
    QCOMPARE(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    QCOMPARE(waiting.get(), GST_FLOW_FLUSHING);

    gst_buffer_pool_set_flushing(m_pool, FALSE);
    buffers.pop_back();
    QVERIFY(acquire(m_pool));
}

// An element may put memory of its own into a buffer of the pool, which the pool then lets go: the
// slot that the buffer wrapped is wrapped again.
void TestPictureSlotPool::slotComesBackWhenItsMemoryIsReplaced()
{
    QVERIFY(gst_buffer_pool_set_active(m_pool, TRUE));
    std::vector<UniqueBuffer> buffers;
    for (quint32 i = 0; i < Slots; ++i)
        buffers.push_back(acquire(m_pool));
    gst_buffer_replace_all_memory(buffers.front().get(), gst_allocator_alloc(nullptr, FrameBytes, nullptr));
    QCOMPARE(mci::PictureSlotPool::slotOf(m_pool, buffers.front().get()), std::nullopt);
    buffers.front().reset();

    const UniqueBuffer again = acquire(m_pool);
    QVERIFY(again);
    QVERIFY(mci::PictureSlotPool::slotOf(m_pool, again.get()));
}

// The sink lets go of the pool and the ring when its stream ends, while the converter may still hold
// a picture: its pixels stay readable (unmapped, reading them would end the test with SIGSEGV).
void TestPictureSlotPool::ringOutlivesThePool()
{
    QVERIFY(gst_buffer_pool_set_active(m_pool, TRUE));
    UniqueBuffer held = acquire(m_pool);
    QVERIFY(held);
    gst_buffer_memset(held.get(), 0, 0x5a, FrameBytes);
    gst_buffer_pool_set_active(m_pool, FALSE);
    gst_object_unref(std::exchange(m_pool, nullptr));
    m_ring.reset();

    GstMapInfo map;
    QVERIFY(gst_buffer_map(held.get(), &map, GST_MAP_READ));
    QCOMPARE(map.data[FrameBytes - 1], guint8(0x5a));
    gst_buffer_unmap(held.get(), &map);
    held.reset();

    // For cleanup.
    init();
}

QTEST_GUILESS_MAIN(TestPictureSlotPool)
#include "tst_pictureslotpool.moc"
