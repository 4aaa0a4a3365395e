#include "SoundRingSink.h"

#include "Overloaded.h"
#include "RingSinkShell.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

// Threads: open and close run on the thread that changes the pipeline's state; pause, resume, stop
// and clearAll on that thread or on the one that flushes; the streaming thread renders and takes the
// events, and prepares (waiting for the player's ring) when a format comes, unpreparing the one
// before, as the way down to READY unprepares too; GstAudioSink's own thread writes; whoever reads
// the clock asks for the delay. m_lock guards the stream, its ring and its counters, and a write lets
// go of it while it waits for room; m_streamPropertiesLock guards the properties, set from any
// thread. The record of how far the render went is the streaming thread's alone.

namespace SP = mci::SoundStreamProtocol;

GST_DEBUG_CATEGORY_STATIC(zamrel_sound_sink_debug);
#define GST_CAT_DEFAULT zamrel_sound_sink_debug

namespace {

using Shell = mci::RingSinkShell<mci::SoundRingSink>;

enum Property { StreamPropertiesId = 1 };

// How long a write waits for room before it looks at the ring again.
constexpr int RoomWaitMs = 200;
// Segments of 40 ms instead of 10 ms: a quarter of the wake-ups while playing, and no later start,
// since the decoder fills the first segment at once.
constexpr int SegmentMs = 40;
static_assert(SegmentMs <= SP::LongestSegmentMs, "the player refuses longer segments");

// The sample formats that the sound server takes as they are, of the rates and channels that the
// player plays; playbin converts anything else.
GstPadTemplate *sinkTemplate()
{
    const QByteArray description =
        QStringLiteral("audio/x-raw, format = (string) { F32LE, S32LE, S24_32LE, S24LE, S16LE, U8 }, "
                       "layout = (string) interleaved, rate = (int) [ 1, %1 ], channels = (int) [ 1, %2 ]")
            .arg(SP::HighestRate).arg(SP::MostChannels).toUtf8();
    GstCaps *caps = gst_caps_from_string(description.constData());
    GstPadTemplate *pad = gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps);
    gst_caps_unref(caps);
    return pad;
}

std::optional<SP::SampleFormat> sampleFormat(GstAudioFormat format)
{
    switch (format) {
    case GST_AUDIO_FORMAT_F32LE: return SP::SampleFormat::F32LE;
    case GST_AUDIO_FORMAT_S32LE: return SP::SampleFormat::S32LE;
    case GST_AUDIO_FORMAT_S24_32LE: return SP::SampleFormat::S24_32LE;
    case GST_AUDIO_FORMAT_S24LE: return SP::SampleFormat::S24LE;
    case GST_AUDIO_FORMAT_S16LE: return SP::SampleFormat::S16LE;
    case GST_AUDIO_FORMAT_U8: return SP::SampleFormat::U8;
    default: return std::nullopt;
    }
}

SP::Speaker speaker(GstAudioChannelPosition position)
{
    using S = SP::Speaker;
    switch (position) {
    case GST_AUDIO_CHANNEL_POSITION_MONO: return S::Mono;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT: return S::FrontLeft;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT: return S::FrontRight;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER: return S::FrontCenter;
    case GST_AUDIO_CHANNEL_POSITION_LFE1:
    case GST_AUDIO_CHANNEL_POSITION_LFE2: return S::Lfe;
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT: return S::RearLeft;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT: return S::RearRight;
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER: return S::RearCenter;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return S::FrontLeftOfCenter;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return S::FrontRightOfCenter;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT: return S::SideLeft;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT: return S::SideRight;
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER: return S::TopCenter;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT: return S::TopFrontLeft;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT: return S::TopFrontRight;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER: return S::TopFrontCenter;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT: return S::TopRearLeft;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT: return S::TopRearRight;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER: return S::TopRearCenter;
    default: return S::Aux;
    }
}

// A sound without positions is all Aux, which the player lays out as usual for the count.
QList<SP::Speaker> speakers(const GstAudioInfo &info)
{
    QList<SP::Speaker> result;
    for (int i = 0; i < GST_AUDIO_INFO_CHANNELS(&info); ++i)
        result.append(GST_AUDIO_INFO_IS_UNPOSITIONED(&info) ? SP::Speaker::Aux : speaker(GST_AUDIO_INFO_POSITION(&info, i)));
    return result;
}

qint64 monotonicMicroseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

QString stringField(const GstStructure *structure, const char *field)
{
    const gchar *value = structure ? gst_structure_get_string(structure, field) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

// Runs on the streaming thread, with the preroll lock held.
static GstFlowReturn zamrel_sound_sink_render(GstBaseSink *sink, GstBuffer *buffer)
{
    const GstFlowReturn result = GST_BASE_SINK_CLASS(Shell::parentClass())->render(sink, buffer);
    if (result == GST_FLOW_OK)
        Shell::sinkOf(sink)->rendered(buffer);
    return result;
}

static gboolean zamrel_sound_sink_event(GstBaseSink *sink, GstEvent *event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        Shell::sinkOf(sink)->flushed();
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        Shell::sinkOf(sink)->playOutBeforeNewFormat(caps);
    }
    return GST_BASE_SINK_CLASS(Shell::parentClass())->event(sink, event);
}

static void zamrel_sound_sink_set_property(GObject *object, guint id, const GValue *value, GParamSpec *spec)
{
    if (id != StreamPropertiesId) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    Shell::sinkOf(object)->setStreamProperties(gst_value_get_structure(value));
}

static void zamrel_sound_sink_get_property(GObject *object, guint id, GValue *value, GParamSpec *spec)
{
    if (id != StreamPropertiesId) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    g_value_take_boxed(value, Shell::sinkOf(object)->copyStreamProperties());
}

static void zamrel_sound_sink_class_init(GstAudioSinkClass *klass)
{
    GST_DEBUG_CATEGORY_INIT(zamrel_sound_sink_debug, "zamrelsoundsink", 0, "Zamrel player's sound sink");
    GObjectClass *objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = zamrel_sound_sink_set_property;
    objectClass->get_property = zamrel_sound_sink_get_property;
    g_object_class_install_property(
        objectClass, StreamPropertiesId,
        g_param_spec_boxed("stream-properties", "Stream properties", "Properties of the sound stream for the sound server",
                           GST_TYPE_STRUCTURE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass *elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "Zamrel player's sound output", "Sink/Audio",
                                          "Hands the sound to the player, which plays it", "Zamrel player");
    gst_element_class_add_pad_template(elementClass, sinkTemplate());

    GstBaseSinkClass *baseClass = GST_BASE_SINK_CLASS(klass);
    baseClass->render = zamrel_sound_sink_render;
    baseClass->event = zamrel_sound_sink_event;

    klass->open = [](GstAudioSink *sink) -> gboolean { return Shell::sinkOf(sink)->open(); };
    klass->prepare = [](GstAudioSink *sink, GstAudioRingBufferSpec *spec) -> gboolean {
        return Shell::sinkOf(sink)->prepare(spec);
    };
    klass->unprepare = [](GstAudioSink *sink) -> gboolean { return Shell::sinkOf(sink)->unprepare(); };
    klass->close = [](GstAudioSink *sink) -> gboolean { return Shell::sinkOf(sink)->close(); };
    klass->write = [](GstAudioSink *sink, gpointer data, guint length) -> gint {
        return Shell::sinkOf(sink)->write(data, length);
    };
    klass->delay = [](GstAudioSink *sink) { return Shell::sinkOf(sink)->delay(); };
    klass->pause = [](GstAudioSink *sink) { Shell::sinkOf(sink)->pause(); };
    klass->resume = [](GstAudioSink *sink) { Shell::sinkOf(sink)->resume(); };
    klass->stop = [](GstAudioSink *sink) { Shell::sinkOf(sink)->stop(); };
    klass->extension->clear_all = [](GstAudioSink *sink) { Shell::sinkOf(sink)->clearAll(); };
}

namespace mci {

GstElement *SoundRingSink::create(std::shared_ptr<SP::HelperEnd> soundChannel)
{
    GstElement *element = Shell::make({"ZamrelSoundSink", "zamrelsoundsink", GST_TYPE_AUDIO_SINK, &zamrel_sound_sink_class_init},
                                      std::move(soundChannel));
    if (element)
        g_object_set(element, "latency-time", gint64(SegmentMs * 1000), "buffer-time", gint64(400 * 1000), nullptr);
    return element;
}

SoundRingSink::SoundRingSink(GstAudioSink *element, std::shared_ptr<SP::HelperEnd> soundChannel)
    : m_element(element)
    , m_handshake(std::move(soundChannel), SP::OpenAnswerMs,
                  {QStringLiteral("Failed to make the sound stream's channel."),
                   QStringLiteral("The player's sound output is gone."),
                   QStringLiteral("The player made no sound stream within %1 seconds.")})
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SoundRingSink::~SoundRingSink()
{
    unprepare();
}

void SoundRingSink::rendered(GstBuffer *buffer)
{
    GstBaseSink *sink = GST_BASE_SINK(m_element);
    guint64 start = 0;
    guint64 stop = 0;
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)
        && gst_segment_clip(&sink->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer),
                            GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer), &start, &stop))
        m_renderedUntil = gst_segment_to_running_time(&sink->segment, GST_FORMAT_TIME, stop);
}

void SoundRingSink::flushed()
{
    m_renderedUntil = GST_CLOCK_TIME_NONE;
}

// A new format releases the ring buffer, and with it what the ring buffer, the player's ring and the
// server still hold (GstAudioBaseSink's set_caps; the player ends the server's stream): a chained
// Ogg lost the last 0.6 s of each part. The samples rendered play out first, as at the end of the
// stream, unless the play is paused or flushed meanwhile. Runs with the preroll lock held.
void SoundRingSink::playOutBeforeNewFormat(GstCaps *caps)
{
    GstBaseSink *sink = GST_BASE_SINK(m_element);
    GstAudioRingBuffer *ring = GST_AUDIO_BASE_SINK(m_element)->ringbuffer;
    const GstClockTime renderedUntil = std::exchange(m_renderedUntil, GST_CLOCK_TIME_NONE);
    if (!GST_CLOCK_TIME_IS_VALID(renderedUntil) || !gst_audio_ring_buffer_is_acquired(ring)
        || (ring->spec.caps && gst_caps_is_equal(ring->spec.caps, caps)) || GST_STATE(m_element) != GST_STATE_PLAYING)
        return;
    GST_DEBUG_OBJECT(m_element, "new format: the samples rendered play out until %" GST_TIME_FORMAT,
                     GST_TIME_ARGS(renderedUntil));
    gst_base_sink_wait_clock(sink, renderedUntil + gst_base_sink_get_latency(sink), nullptr);
}

void SoundRingSink::setStreamProperties(const GstStructure *properties)
{
    {
        const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
        m_streamProperties.reset(properties ? gst_structure_copy(properties) : nullptr);
    }
    const Description wanted = description();
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_ring.isValid() || wanted == m_described)
        return;
    m_described = wanted;
    GST_DEBUG_OBJECT(m_element, "stream described as \"%s\" (%s)", qUtf8Printable(wanted.name), qUtf8Printable(wanted.role));
    send(SP::StreamDescribe{wanted.name, wanted.role});
}

GstStructure *SoundRingSink::copyStreamProperties()
{
    const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
    return m_streamProperties ? gst_structure_copy(m_streamProperties.get()) : nullptr;
}

SoundRingSink::Description SoundRingSink::description()
{
    const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
    return {stringField(m_streamProperties.get(), "media.name"), stringField(m_streamProperties.get(), "media.role")};
}

bool SoundRingSink::open()
{
    if (m_handshake.isValid() && m_wake.isValid())
        return true;
    GST_ELEMENT_ERROR(m_element, RESOURCE, OPEN_WRITE, ("The player has no sound output for the media layer."), (nullptr));
    return false;
}

// Opens the stream on the player's sound channel and waits for its ring: the player makes the
// server's stream first, so that the play finds it there.
bool SoundRingSink::prepare(GstAudioRingBufferSpec *spec)
{
    const std::optional<SP::SampleFormat> format = sampleFormat(GST_AUDIO_INFO_FORMAT(&spec->info));
    if (spec->type != GST_AUDIO_RING_BUFFER_FORMAT_TYPE_RAW || !format) {
        GST_ELEMENT_ERROR(m_element, STREAM, FORMAT, ("The sound's format cannot be played."), (nullptr));
        return false;
    }
    SP::StreamOpen open;
    open.format.sampleFormat = *format;
    open.format.rate = quint32(GST_AUDIO_INFO_RATE(&spec->info));
    open.format.speakers = speakers(spec->info);
    open.format.segmentBytes = quint32(spec->segsize);
    const Description described = description();
    open.name = described.name;
    open.role = described.role;

    const std::size_t smallest = std::size_t(2) * open.format.segmentBytes;
    QString failure;
    SP::HelperEnd stream = m_handshake.open(std::move(open), failure);
    SoundRing ring = stream.isValid() ? awaitRing(stream, smallest, failure) : SoundRing();
    if (ring.isValid()) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stream = std::move(stream);
        m_ring = std::move(ring);
        m_described = described;
        m_written = 0;
        m_frameBytes = quint32(GST_AUDIO_INFO_BPF(&spec->info));
        m_segmentBytes = quint32(spec->segsize);
        m_rate = quint32(GST_AUDIO_INFO_RATE(&spec->info));
        m_corked = true;
        m_failure.clear();
        m_errorReported = false;
        GST_DEBUG_OBJECT(m_element, "stream open: %s, %u Hz, %d channels, segments of %u bytes, a ring of %zu bytes",
                         gst_audio_format_to_string(GST_AUDIO_INFO_FORMAT(&spec->info)), m_rate,
                         GST_AUDIO_INFO_CHANNELS(&spec->info), m_segmentBytes, m_ring.size());
        return true;
    }
    GST_DEBUG_OBJECT(m_element, "no stream: %s", qUtf8Printable(failure));
    GST_ELEMENT_ERROR(m_element, RESOURCE, OPEN_WRITE, ("%s", failure.toUtf8().constData()), (nullptr));
    return false;
}

// The player's answer to an open: the ring, of at least `smallest` bytes, or why there is no stream.
SoundRing SoundRingSink::awaitRing(SP::HelperEnd &stream, std::size_t smallest, QString &failure)
{
    using Reply = decltype(m_handshake)::Reply;
    SoundRing ring;
    m_handshake.awaitAnswer(stream, Overloaded{
        [&](SP::StreamOpened &opened) {
            ring = SoundRing::map(std::move(opened.ring));
            if (!ring.isValid() || ring.size() < smallest) {
                ring = SoundRing();
                failure = QStringLiteral("The player's sound ring cannot be used.");
            }
            return Reply::Answer;
        },
        [&](const SP::StreamFailed &failed) {
            failure = failed.message;
            return Reply::Answer;
        },
        [](const SP::StreamRoom &) { return Reply::OutOfPlace; },
    }, failure);
    return ring;
}

// The player ends the server's stream with the end of its channel.
bool SoundRingSink::unprepare()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.isValid())
        GST_DEBUG_OBJECT(m_element, "stream ends after %llu bytes", m_written);
    m_stream.close();
    m_ring = SoundRing();
    return true;
}

bool SoundRingSink::close()
{
    return true;
}

// Runs on the ring buffer's thread. Waits while the ring has no room. The samples of a write that a
// pause interrupts go into the ring at once, in the segment that it keeps free while playing, and play
// on resume: GStreamer may join this thread after the pause without waking it again. A flush or a
// stop drops them.
int SoundRingSink::write(const void *data, guint length)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const quint64 flushes = m_flushes;
    GstAudioRingBuffer *ring = GST_AUDIO_BASE_SINK(m_element)->ringbuffer;
    quint64 room = 0;
    bool started = false;
    for (;;) {
        takeMessages();
        if (!m_failure.isEmpty() || !m_ring.isValid()) {
            reportError(m_failure.isEmpty() ? QStringLiteral("The sound stream is gone.") : m_failure);
            return -1;
        }
        const int state = g_atomic_int_get(&ring->state);
        if (m_flushes != flushes || ring->flushing || state == GST_AUDIO_RING_BUFFER_STATE_STOPPED)
            return 0;
        started = state == GST_AUDIO_RING_BUFFER_STATE_STARTED;
        room = roomInRing(started);
        if (room > 0 || !started)
            break;
        // The player wakes the write once it has taken samples; a look at the ring after saying so
        // catches those taken meanwhile.
        m_ring.header().helperWaits.store(1);
        room = roomInRing(started);
        if (room > 0)
            break;
        waitForRoom(lock);
    }
    const std::size_t count = std::size_t(std::min<quint64>(length, room));
    if (count == 0)
        return 0;
    m_ring.write(m_written, data, count);
    m_written += count;
    m_ring.header().written.store(m_written);
    if (m_ring.header().playerWaits.exchange(0))
        send(SP::StreamWritten(), true);
    if (started && m_corked) {
        GST_DEBUG_OBJECT(m_element, "start, with the samples written");
        send(SP::StreamStart());
        m_corked = false;
    }
    return int(count);
}

// Called with m_lock held: the whole frames that may be written now. While the play goes on, a
// segment of the ring stays free for the samples of a write that a pause interrupts.
quint64 SoundRingSink::roomInRing(bool started) const
{
    const quint64 taken = std::min(m_ring.header().taken.load(), m_written);
    const quint64 limit = m_ring.size() - (started ? m_segmentBytes : 0);
    return (m_written - taken < limit ? limit - (m_written - taken) : 0) / m_frameBytes * m_frameBytes;
}

// The frames written that the server has not played yet: the ring buffer's count of frames written
// less this is the sink's clock. It is taken from the player's last report of the server's read
// position, moved on by the time since then while the stream played.
guint SoundRingSink::delay()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_ring.isValid() || m_frameBytes == 0)
        return 0;
    const SoundRing::Timing timing = m_ring.timing();
    const quint64 taken = std::min(m_ring.header().taken.load(std::memory_order_acquire), m_written);
    quint64 played = std::min(timing.played, taken);
    if (timing.playing) {
        const qint64 since = std::max<qint64>(monotonicMicroseconds() - timing.playedAtUs, 0);
        played = std::min(played + quint64(since) * m_rate / 1000000 * m_frameBytes, taken);
    }
    const quint64 latencyFrames = std::min<quint64>(timing.latencyUs, 10000000) * m_rate / 1000000;
    return guint((m_written - played) / m_frameBytes + latencyFrames);
}

void SoundRingSink::pause()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.isValid() && !m_corked) {
        GST_DEBUG_OBJECT(m_element, "pause");
        send(SP::StreamPause());
    }
    m_corked = true;
    wakeWriter();
}

void SoundRingSink::resume()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.isValid() && m_corked) {
        GST_DEBUG_OBJECT(m_element, "start");
        send(SP::StreamStart());
    }
    m_corked = false;
    wakeWriter();
}

// The flush goes out before anything written after it, which the player counts on.
void SoundRingSink::stop()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.isValid()) {
        GST_DEBUG_OBJECT(m_element, "stop: flush at %llu bytes", m_written);
        send(SP::StreamFlush{m_written});
    }
    wakeWriter();
}

void SoundRingSink::clearAll()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.isValid()) {
        GST_DEBUG_OBJECT(m_element, "flush at %llu bytes", m_written);
        send(SP::StreamFlush{m_written});
    }
    ++m_flushes;
    wakeWriter();
}

// Called with m_lock held: what the player said since, of which only a failure matters; room is
// read from the ring.
void SoundRingSink::takeMessages()
{
    const auto lose = [this](const QString &failure) {
        m_failure = failure;
        m_stream.close();
    };
    const QString &gone = m_handshake.gone();
    while (m_stream.isValid()) {
        const bool more = std::visit(Overloaded{
            [&](SP::FromPlayer &&message) {
                std::visit(Overloaded{
                    [](const SP::StreamRoom &) {},
                    [&](const SP::StreamFailed &failed) { lose(failed.message); },
                    [&](const SP::StreamOpened &) { lose(gone); },
                }, message);
                return true;
            },
            [](NothingYet) { return false; },
            [&](ChannelClosed) { lose(gone); return false; },
            [&](const ChannelBroken &) { lose(gone); return false; },
        }, m_stream.receive());
        if (!more)
            return;
    }
}

// Lets go of the stream until the player says that samples have left the ring, a pause, stop or
// flush wakes the write, or a while has passed.
void SoundRingSink::waitForRoom(std::unique_lock<std::mutex> &lock)
{
    pollfd ready[2] = {{m_stream.socket(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    lock.unlock();
    ::poll(ready, 2, RoomWaitMs);
    eventfd_t wakes;
    ::eventfd_read(m_wake.get(), &wakes);
    lock.lock();
}

void SoundRingSink::wakeWriter()
{
    ::eventfd_write(m_wake.get(), 1);
}

// A wake may be dropped when the player has yet to take those before it; anything else waits.
void SoundRingSink::send(SP::FromHelper message, bool mayDrop)
{
    if (!m_stream.send(std::move(message), mayDrop ? 0 : SP::OpenAnswerMs) && !mayDrop && m_failure.isEmpty())
        m_failure = m_handshake.gone();
}

// The first failure of a stream goes to the bus, as an error of this element.
void SoundRingSink::reportError(const QString &message)
{
    if (m_errorReported)
        return;
    m_errorReported = true;
    GST_DEBUG_OBJECT(m_element, "stream fails: %s", qUtf8Printable(message));
    GST_ELEMENT_ERROR(m_element, RESOURCE, WRITE, ("%s", message.toUtf8().constData()), (nullptr));
}

} // namespace mci
