#include "PictureRingSink.h"

#include "Overloaded.h"
#include "PictureSlotPool.h"
#include "RingSinkShell.h"

#include <glib-unix.h>
#include <gst/video/video-frame.h>
#include <gst/video/video.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

// Threads: the streaming thread sets the caps (which opens or resizes the stream and waits for the
// player's ring), answers the allocation query, shows the pictures and takes the events, the
// orientation among them; the thread that flushes or stops the pipeline lets a waiting converter go
// and ends the stream; the main loop's thread reads what the player says while no picture is due.
// m_lock guards the stream, its ring, pool and watch, the slots the player holds and the stream's
// figures; an open or a resize lets go of it while it waits for the player's answer.

namespace PP = mci::PictureStreamProtocol;

GST_DEBUG_CATEGORY_STATIC(zamrel_picture_sink_debug);
#define GST_CAT_DEFAULT zamrel_picture_sink_debug

namespace {

using Shell = mci::RingSinkShell<mci::PictureRingSink>;

constexpr quint32 BytesPerPixel = PP::BytesPerPixel;

// The player draws BGRx as it is (QImage's RGB32 on a little-endian machine), in pictures no larger
// than it shows. The converter keeps an alpha channel as BGRA and chooses BGRx for every other
// picture, which is then left as it is.
GstPadTemplate *sinkTemplate()
{
    const QByteArray description =
        QStringLiteral("video/x-raw, format = (string) { BGRx, BGRA }, width = (int) [ 1, %1 ], "
                       "height = (int) [ 1, %1 ], framerate = (fraction) [ 0, MAX ]")
            .arg(PP::LargestSide).toUtf8();
    GstCaps *caps = gst_caps_from_string(description.constData());
    GstPadTemplate *pad = gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps);
    gst_caps_unref(caps);
    return pad;
}

// Transparency shows the black behind the picture, as other players show it: each colour is weighed by
// its pixel's alpha, in place in the slot, before the player sees it.
void compositeOverBlack(uchar *pixels, quint32 width, quint32 height)
{
    for (uchar *pixel = pixels, *end = pixels + std::size_t(width) * height * BytesPerPixel; pixel != end;
         pixel += BytesPerPixel) {
        const unsigned alpha = pixel[3];
        for (int colour = 0; colour < 3; ++colour)
            pixel[colour] = uchar((pixel[colour] * alpha + 127) / 255);
    }
}

// The size of the window that shows pictures of info at their own size: pictures of pixels that are
// not square are shown at the width they are meant to have.
std::pair<quint32, quint32> displaySizeOf(const GstVideoInfo &info)
{
    const quint32 width = quint32(GST_VIDEO_INFO_WIDTH(&info));
    const quint32 height = quint32(GST_VIDEO_INFO_HEIGHT(&info));
    const gint parN = GST_VIDEO_INFO_PAR_N(&info);
    const gint parD = GST_VIDEO_INFO_PAR_D(&info);
    if (parN > 0 && parD > 0 && parN != parD)
        return {quint32(std::clamp<guint64>(guint64(width) * guint64(parN) / guint64(parD), 1, PP::LargestDisplaySide)), height};
    return {width, height};
}

// How the pictures stand, from GStreamer's reading of a tag list's image-orientation; nothing when
// the list does not say.
std::optional<PP::PictureOrientation> orientationIn(GstTagList *tags)
{
    GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
    if (!gst_video_orientation_from_tag(tags, &method))
        return std::nullopt;
    switch (method) {
    case GST_VIDEO_ORIENTATION_90R: return PP::PictureOrientation::Turned90;
    case GST_VIDEO_ORIENTATION_180: return PP::PictureOrientation::Turned180;
    case GST_VIDEO_ORIENTATION_90L: return PP::PictureOrientation::Turned270;
    case GST_VIDEO_ORIENTATION_HORIZ: return PP::PictureOrientation::Mirrored;
    case GST_VIDEO_ORIENTATION_UL_LR: return PP::PictureOrientation::MirroredTurned90;
    case GST_VIDEO_ORIENTATION_VERT: return PP::PictureOrientation::MirroredTurned180;
    case GST_VIDEO_ORIENTATION_UR_LL: return PP::PictureOrientation::MirroredTurned270;
    default: return PP::PictureOrientation::Upright;
    }
}

} // namespace

static void zamrel_picture_sink_class_init(GstVideoSinkClass *klass)
{
    GST_DEBUG_CATEGORY_INIT(zamrel_picture_sink_debug, "zamrelpicturesink", 0, "Zamrel player's video sink");
    GstElementClass *elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "Zamrel player's video output", "Sink/Video",
                                          "Hands the pictures to the player, which shows them", "Zamrel player");
    gst_element_class_add_pad_template(elementClass, sinkTemplate());

    GstBaseSinkClass *baseClass = GST_BASE_SINK_CLASS(klass);
    baseClass->set_caps = [](GstBaseSink *sink, GstCaps *caps) -> gboolean { return Shell::sinkOf(sink)->setCaps(caps); };
    baseClass->propose_allocation = [](GstBaseSink *sink, GstQuery *query) -> gboolean {
        return Shell::sinkOf(sink)->proposeAllocation(query);
    };
    // A flush, and the way down to READY, free a converter that waits for a slot the player holds;
    // FLUSH_STOP or the stop ends it. A pause leaves the pool as it is: a converter told to give up
    // then would end the stream for good, and the slot it waits for comes back once the player has
    // the picture it was sent.
    baseClass->unlock = [](GstBaseSink *sink) -> gboolean {
        if (GST_PAD_IS_FLUSHING(GST_BASE_SINK_PAD(sink)))
            Shell::sinkOf(sink)->setFlushing(true);
        return TRUE;
    };
    baseClass->event = [](GstBaseSink *sink, GstEvent *event) -> gboolean {
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            Shell::sinkOf(sink)->setFlushing(false);
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList *tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (const std::optional<PP::PictureOrientation> orientation = orientationIn(tags))
                Shell::sinkOf(sink)->setOrientation(*orientation);
        }
        return GST_BASE_SINK_CLASS(Shell::parentClass())->event(sink, event);
    };
    baseClass->stop = [](GstBaseSink *sink) -> gboolean { return Shell::sinkOf(sink)->stop(); };
    klass->show_frame = [](GstVideoSink *sink, GstBuffer *buffer) { return Shell::sinkOf(sink)->showFrame(buffer); };
}

namespace mci {

GstElement *PictureRingSink::create(std::shared_ptr<PP::HelperEnd> pictureChannel)
{
    if (!pictureChannel || !pictureChannel->isValid())
        return nullptr;
    return Shell::make({"ZamrelPictureSink", "zamrelpicturesink", GST_TYPE_VIDEO_SINK, &zamrel_picture_sink_class_init},
                       std::move(pictureChannel));
}

PictureRingSink::PictureRingSink(GstVideoSink *element, std::shared_ptr<PP::HelperEnd> pictureChannel)
    : m_element(element)
    , m_handshake(std::move(pictureChannel), PP::OpenAnswerMs,
                  {QStringLiteral("Failed to make the picture stream's channel."),
                   QStringLiteral("The player's video output is gone."),
                   QStringLiteral("The player made no video window within %1 seconds.")})
{
    gst_video_info_init(&m_info);
}

PictureRingSink::~PictureRingSink()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    closeStream();
}

// The first size opens the stream, in a window of its size; a new size goes on in the same window,
// through a ring of its size, and the same size again keeps the ring.
bool PictureRingSink::setCaps(GstCaps *caps)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)
        || (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx && GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA))
        return false;
    bool resizing = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_pool && !m_windowClosed && GST_VIDEO_INFO_WIDTH(&info) == GST_VIDEO_INFO_WIDTH(&m_info)
            && GST_VIDEO_INFO_HEIGHT(&info) == GST_VIDEO_INFO_HEIGHT(&m_info)) {
            m_info = info;
            return true;
        }
        resizing = m_pool && !m_windowClosed;
        if (!resizing)
            closeStream();
    }
    QString failure;
    if (resizing ? resizeStream(info, failure) : openStream(info, failure))
        return true;
    // An empty failure is the user's closing the window, which is reported as such.
    if (!failure.isEmpty()) {
        GST_DEBUG_OBJECT(m_element, "no stream: %s", qUtf8Printable(failure));
        GST_ELEMENT_ERROR(m_element, RESOURCE, OPEN_WRITE, ("%s", failure.toUtf8().constData()), (nullptr));
    }
    return false;
}

// Opens the stream on the player's picture channel and waits for its ring.
bool PictureRingSink::openStream(const GstVideoInfo &info, QString &failure)
{
    PP::PictureStreamOpen open;
    open.width = quint32(GST_VIDEO_INFO_WIDTH(&info));
    open.height = quint32(GST_VIDEO_INFO_HEIGHT(&info));
    std::tie(open.displayWidth, open.displayHeight) = displaySizeOf(info);

    const std::size_t slotBytes = std::size_t(open.width) * BytesPerPixel * open.height;
    PP::HelperEnd stream = m_handshake.open(std::move(open), failure);
    PictureRing ring = stream.isValid() ? awaitRing(stream, slotBytes, failure) : PictureRing();
    if (!ring.isValid())
        return false;
    useStream(std::move(stream), std::move(ring), info);
    GST_DEBUG_OBJECT(m_element, "stream open: %u × %u pixels shown at %u × %u", open.width, open.height,
                     open.displayWidth, open.displayHeight);
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_orientation != PP::PictureOrientation::Upright)
        m_stream.send(PP::PictureStreamTurn{m_orientation});
    return true;
}

// Asks the player for a ring of the new size on the stream's channel, which the main loop's thread
// leaves alone meanwhile. The slots of the ring before are no longer written, nor given back.
bool PictureRingSink::resizeStream(const GstVideoInfo &info, QString &failure)
{
    PP::HelperEnd stream;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        stream = std::move(m_stream);
        closeStream();
    }
    PP::PictureStreamResize resize;
    resize.width = quint32(GST_VIDEO_INFO_WIDTH(&info));
    resize.height = quint32(GST_VIDEO_INFO_HEIGHT(&info));
    std::tie(resize.displayWidth, resize.displayHeight) = displaySizeOf(info);
    const std::size_t slotBytes = std::size_t(resize.width) * BytesPerPixel * resize.height;
    if (!stream.send(resize)) {
        failure = m_handshake.gone();
        return false;
    }
    PictureRing ring = awaitRing(stream, slotBytes, failure);
    if (!ring.isValid())
        return false;
    useStream(std::move(stream), std::move(ring), info);
    GST_DEBUG_OBJECT(m_element, "stream resized: %u × %u pixels shown at %u × %u", resize.width, resize.height,
                     resize.displayWidth, resize.displayHeight);
    return true;
}

// The stream's pictures go through the ring from now on, and the player's word comes to the main loop
// while no picture is due.
void PictureRingSink::useStream(PP::HelperEnd stream, PictureRing ring, const GstVideoInfo &info)
{
    const std::size_t frameBytes = std::size_t(GST_VIDEO_INFO_WIDTH(&info)) * BytesPerPixel * GST_VIDEO_INFO_HEIGHT(&info);
    const quint32 slotCount = ring.slotCount();
    auto shared = std::make_shared<const PictureRing>(std::move(ring));
    const UniqueGstCaps caps(gst_video_info_to_caps(&info));
    UniqueGstObject<GstBufferPool> pool = PictureSlotPool::create(shared, caps.get(), frameBytes);

    const std::lock_guard<std::mutex> lock(m_lock);
    m_stream = std::move(stream);
    m_ring = std::move(shared);
    m_pool = std::move(pool);
    m_shown.clear();
    m_shown.resize(slotCount);
    m_info = info;
    m_windowClosed = false;
    // Kept alive by the element it refers to until the source is gone.
    m_watch.reset(g_unix_fd_source_new(m_stream.socket(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    g_source_set_callback(m_watch.get(), G_SOURCE_FUNC(&PictureRingSink::onStreamChannel), gst_object_ref(m_element),
                          [](gpointer element) { gst_object_unref(element); });
    g_source_attach(m_watch.get(), nullptr);
}

// The player's answer to an open or a resize: the ring, with room for PictureRing::SlotCount pictures
// of slotBytes, or nothing. The slots that the player gives back meanwhile are those of the ring
// before; the user's closing the window leaves the failure empty, and is reported.
PictureRing PictureRingSink::awaitRing(PP::HelperEnd &stream, std::size_t slotBytes, QString &failure)
{
    using Reply = decltype(m_handshake)::Reply;
    PictureRing ring;
    m_handshake.awaitAnswer(stream, Overloaded{
        [&](PP::PictureStreamOpened &opened) {
            if (opened.slotCount >= PictureRing::SlotCount && opened.slotBytes >= slotBytes)
                ring = PictureRing::map(std::move(opened.ring), opened.slotCount, opened.slotBytes);
            if (!ring.isValid())
                failure = QStringLiteral("The player's picture ring cannot be used.");
            return Reply::Answer;
        },
        [](const PP::PictureReleased &) { return Reply::BeforeTheAnswer; },
        [this](const PP::PictureWindowClosed &) {
            const std::lock_guard<std::mutex> lock(m_lock);
            reportWindowClosed();
            return Reply::Answer;
        },
    }, failure);
    return ring;
}

// Answered on the streaming thread, after the caps that opened the stream: the pool over its ring,
// while no element has taken it yet (one that asks again, as at a reconfiguration, makes its own).
bool PictureRingSink::proposeAllocation(GstQuery *query)
{
    GstCaps *caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo info;
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!needPool || !m_pool || gst_buffer_pool_is_active(m_pool.get()) || !caps || !gst_video_info_from_caps(&info, caps)
        || GST_VIDEO_INFO_WIDTH(&info) != GST_VIDEO_INFO_WIDTH(&m_info)
        || GST_VIDEO_INFO_HEIGHT(&info) != GST_VIDEO_INFO_HEIGHT(&m_info))
        return true;
    gst_query_add_allocation_pool(query, m_pool.get(), guint(GST_VIDEO_INFO_SIZE(&info)), 0, m_shown.size());
    return true;
}

// Runs on the streaming thread at the picture's time. A picture that the converter wrote into a
// slot is shown from there; any other is copied into a free slot first.
GstFlowReturn PictureRingSink::showFrame(GstBuffer *buffer)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    takeMessages();
    if (m_windowClosed)
        return GST_FLOW_ERROR;
    if (!m_pool)
        return GST_FLOW_OK;
    std::optional<quint32> slot = PictureSlotPool::slotOf(m_pool.get(), buffer);
    UniqueGstBuffer shown;
    if (slot) {
        // The picture shown at the preroll comes again when the play begins: it is on screen already.
        if (m_shown[*slot])
            return GST_FLOW_OK;
        shown.reset(gst_buffer_ref(buffer));
    } else {
        shown = copyIntoFreeSlot(buffer);
        if (!shown)
            return GST_FLOW_OK;
        slot = PictureSlotPool::slotOf(m_pool.get(), shown.get());
    }
    if (GST_VIDEO_INFO_HAS_ALPHA(&m_info))
        compositeOverBlack(m_ring->slot(*slot), quint32(GST_VIDEO_INFO_WIDTH(&m_info)), quint32(GST_VIDEO_INFO_HEIGHT(&m_info)));
    GST_LOG_OBJECT(m_element, "picture in slot %u", *slot);
    if (m_stream.send(PP::PictureShow{*slot}))
        m_shown[*slot] = std::move(shown);
    return GST_FLOW_OK;
}

// Under the lock: a slot of the pool with the picture in it, or nothing when the player holds every slot.
UniqueGstBuffer PictureRingSink::copyIntoFreeSlot(GstBuffer *buffer)
{
    if (!gst_buffer_pool_is_active(m_pool.get()) && !gst_buffer_pool_set_active(m_pool.get(), TRUE))
        return nullptr;
    GstBufferPoolAcquireParams params{};
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    GstBuffer *acquired = nullptr;
    if (gst_buffer_pool_acquire_buffer(m_pool.get(), &acquired, &params) != GST_FLOW_OK)
        return nullptr;
    UniqueGstBuffer slotBuffer(acquired);
    bool copied = false;
    GstVideoFrame source;
    if (gst_video_frame_map(&source, &m_info, buffer, GST_MAP_READ)) {
        GstVideoFrame target;
        if (gst_video_frame_map(&target, &m_info, slotBuffer.get(), GST_MAP_WRITE)) {
            copied = gst_video_frame_copy(&target, &source);
            gst_video_frame_unmap(&target);
        }
        gst_video_frame_unmap(&source);
    }
    if (!copied)
        return nullptr;
    return slotBuffer;
}

// Runs on the streaming thread, in order with the pictures, so the player hears of a turn before the
// first picture it applies to. A tag before the stream is open is told with the open; a stream that
// changes size stands as it did.
void PictureRingSink::setOrientation(PP::PictureOrientation orientation)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (orientation == std::exchange(m_orientation, orientation))
        return;
    GST_DEBUG_OBJECT(m_element, "pictures turned: orientation %d", int(orientation));
    if (m_stream.isValid() && !m_windowClosed)
        m_stream.send(PP::PictureStreamTurn{orientation});
}

void PictureRingSink::setFlushing(bool flushing)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    GST_DEBUG_OBJECT(m_element, flushing ? "flush" : "flush done");
    if (m_pool)
        gst_buffer_pool_set_flushing(m_pool.get(), flushing);
}

// The stream ends with the pipeline's stop: its window goes with it.
bool PictureRingSink::stop()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_pool)
        GST_DEBUG_OBJECT(m_element, "stream ends");
    closeStream();
    gst_video_info_init(&m_info);
    m_orientation = PP::PictureOrientation::Upright;
    return true;
}

void PictureRingSink::closeStream()
{
    m_watch.reset();
    m_stream.close();
    m_shown.clear();
    // The converter may still hold the pool, and the ring stays mapped while a buffer of it is alive.
    m_pool.reset();
    m_ring.reset();
    m_windowClosed = false;
}

// Under the lock. A slot number that the sink did not give is the player's mistake and changes
// nothing, as does a ring that comes unasked.
void PictureRingSink::takeMessages()
{
    // The player let the window go: the user sees no picture any more.
    const auto lose = [this] {
        m_stream.close();
        reportWindowClosed();
        return false;
    };
    while (m_stream.isValid()) {
        const bool more = std::visit(Overloaded{
            [this](PP::FromPlayer &&message) {
                std::visit(Overloaded{
                    [this](const PP::PictureReleased &released) {
                        if (released.slot < m_shown.size())
                            m_shown[released.slot].reset();
                    },
                    [this](const PP::PictureWindowClosed &) { reportWindowClosed(); },
                    [](const PP::PictureStreamOpened &) {},
                }, message);
                return true;
            },
            [](NothingYet) { return false; },
            [&](ChannelClosed) { return lose(); },
            [&](const ChannelBroken &) { return lose(); },
        }, m_stream.receive());
        if (!more)
            return;
    }
}

void PictureRingSink::reportWindowClosed()
{
    if (m_windowClosed)
        return;
    m_windowClosed = true;
    GST_DEBUG_OBJECT(m_element, "the player's window is closed");
    GST_ELEMENT_ERROR(m_element, RESOURCE, NOT_FOUND, ("Output window was closed"), (nullptr));
}

// On the main loop's thread, whenever the player says something while no picture is due.
gboolean PictureRingSink::onStreamChannel(gint, GIOCondition, gpointer element)
{
    PictureRingSink *sink = Shell::sinkOf(element);
    const std::lock_guard<std::mutex> lock(sink->m_lock);
    if (g_source_is_destroyed(g_main_current_source()))
        return G_SOURCE_REMOVE;
    sink->takeMessages();
    return sink->m_stream.isValid() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

} // namespace mci
