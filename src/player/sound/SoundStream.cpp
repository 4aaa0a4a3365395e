#include "SoundStream.h"

#include "Overloaded.h"
#include "PulseSoundOutput.h"

#include <algorithm>
#include <ctime>

// Threads: all of a stream runs on its output's main loop thread, under the main loop's lock, which
// guards its members; the helper's sink is the only other party to the ring, through its counters.

namespace mci {

namespace SP = SoundStreamProtocol;

namespace {

pa_sample_format_t sampleFormat(SP::SampleFormat format)
{
    switch (format) {
    case SP::SampleFormat::U8: return PA_SAMPLE_U8;
    case SP::SampleFormat::S16LE: return PA_SAMPLE_S16LE;
    case SP::SampleFormat::S24LE: return PA_SAMPLE_S24LE;
    case SP::SampleFormat::S24_32LE: return PA_SAMPLE_S24_32LE;
    case SP::SampleFormat::S32LE: return PA_SAMPLE_S32LE;
    case SP::SampleFormat::F32LE: return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_INVALID;
}

pa_sample_spec sampleSpec(const SP::SoundFormat &format)
{
    pa_sample_spec spec;
    spec.format = sampleFormat(format.sampleFormat);
    spec.rate = format.rate;
    spec.channels = quint8(format.speakers.size());
    return spec;
}

pa_channel_position_t channelPosition(SP::Speaker speaker, int index)
{
    using S = SP::Speaker;
    switch (speaker) {
    case S::Mono: return PA_CHANNEL_POSITION_MONO;
    case S::FrontLeft: return PA_CHANNEL_POSITION_FRONT_LEFT;
    case S::FrontRight: return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case S::FrontCenter: return PA_CHANNEL_POSITION_FRONT_CENTER;
    case S::Lfe: return PA_CHANNEL_POSITION_LFE;
    case S::RearLeft: return PA_CHANNEL_POSITION_REAR_LEFT;
    case S::RearRight: return PA_CHANNEL_POSITION_REAR_RIGHT;
    case S::RearCenter: return PA_CHANNEL_POSITION_REAR_CENTER;
    case S::FrontLeftOfCenter: return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case S::FrontRightOfCenter: return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case S::SideLeft: return PA_CHANNEL_POSITION_SIDE_LEFT;
    case S::SideRight: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case S::TopCenter: return PA_CHANNEL_POSITION_TOP_CENTER;
    case S::TopFrontLeft: return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case S::TopFrontRight: return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case S::TopFrontCenter: return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case S::TopRearLeft: return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case S::TopRearRight: return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case S::TopRearCenter: return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    case S::Aux: break;
    }
    return pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + index);
}

// The server mixes by position; channels without a usable layout get the usual one for their count.
pa_channel_map channelMap(const SP::SoundFormat &format)
{
    pa_channel_map map;
    map.channels = quint8(format.speakers.size());
    for (int i = 0; i < map.channels; ++i)
        map.map[i] = channelPosition(format.speakers.at(i), i);
    if (!pa_channel_map_valid(&map))
        pa_channel_map_init_auto(&map, map.channels, PA_CHANNEL_MAP_DEFAULT);
    return map;
}

void runAndForget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

qint64 monotonicMicroseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

std::optional<QString> SoundStream::formatFault(const SP::SoundFormat &format)
{
    if (format.speakers.isEmpty() || format.speakers.size() > SP::MostChannels)
        return QStringLiteral("a sound of %1 channels").arg(format.speakers.size());
    if (format.rate == 0 || format.rate > SP::HighestRate)
        return QStringLiteral("a sound of %1 samples a second").arg(format.rate);
    const pa_sample_spec spec = sampleSpec(format);
    const quint64 frame = pa_frame_size(&spec);
    const quint64 longest = quint64(format.rate) * frame * SP::LongestSegmentMs / 1000;
    if (format.segmentBytes == 0 || format.segmentBytes % frame != 0 || format.segmentBytes > longest)
        return QStringLiteral("sound segments of %1 bytes").arg(format.segmentBytes);
    return std::nullopt;
}

SoundStream::SoundStream(PulseSoundOutput &output, SP::StreamOpen open)
    : m_output(output)
    , m_channel(MediaChannel(std::move(open.channel)))
    , m_open(std::move(open))
    , m_sampleSpec(sampleSpec(m_open.format))
{
    m_channelEvent = m_output.api()->io_new(m_output.api(), m_channel.socket(), PA_IO_EVENT_INPUT,
                                            &SoundStream::onChannel, this);
    qCDebug(lcSound, "stream %p open: %s, %u Hz, %u channels, segments of %u bytes, \"%s\" (%s)",
            static_cast<const void *>(this), pa_sample_format_to_string(m_sampleSpec.format), m_sampleSpec.rate,
            unsigned(m_sampleSpec.channels), m_open.format.segmentBytes, qUtf8Printable(m_open.name),
            qUtf8Printable(m_open.role));
}

SoundStream::~SoundStream()
{
    end();
}

// The server holds four segments and starts playing with the first; the ring before it holds as many
// (SoundStreamProtocol::RingSegments), a segment of which stays free while the helper's sink plays, for the samples of a write that
// a pause interrupts.
void SoundStream::start(pa_context *context)
{
    const quint32 segment = m_open.format.segmentBytes;
    pa_buffer_attr attributes;
    attributes.maxlength = quint32(-1);
    attributes.tlength = 4 * segment;
    attributes.prebuf = segment;
    attributes.minreq = segment;
    attributes.fragsize = quint32(-1);

    pa_proplist *properties = pa_proplist_copy(m_output.applicationProperties());
    if (!m_open.name.isEmpty())
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, m_open.name.toUtf8().constData());
    if (!m_open.role.isEmpty())
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, m_open.role.toUtf8().constData());
    const pa_channel_map map = channelMap(m_open.format);
    // Named "Playback" unless told what it plays.
    m_stream = pa_stream_new_with_proplist(context, m_open.name.isEmpty() ? "Playback" : nullptr, &m_sampleSpec,
                                           &map, properties);
    pa_proplist_free(properties);
    if (!m_stream)
        return fail(QStringLiteral("Failed to make the sound stream: %1")
                        .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
    pa_stream_set_state_callback(m_stream, &SoundStream::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &SoundStream::onStreamRequest, this);
    pa_stream_set_latency_update_callback(m_stream, &SoundStream::onLatencyUpdate, this);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
        fail(QStringLiteral("Failed to connect the sound stream: %1")
                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
}

void SoundStream::fail(const QString &message)
{
    if (m_ended)
        return;
    qCDebug(lcSound, "stream %p fails: %s", static_cast<const void *>(this), qUtf8Printable(message));
    send(SP::StreamFailed{message});
    end();
}

void SoundStream::end()
{
    if (!m_ended)
        qCDebug(lcSound, "stream %p ends after %llu bytes", static_cast<const void *>(this), m_taken);
    m_ended = true;
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(std::exchange(m_stream, nullptr));
    }
    if (m_channelEvent)
        m_output.api()->io_free(std::exchange(m_channelEvent, nullptr));
    m_channel.close();
    // The output lets go of the ended stream only with the next one that comes.
    m_ring = SoundRing();
}

void SoundStream::streamReady()
{
    if (m_ring.isValid())
        return;
    m_ring = SoundRing::create(SP::RingSegments * std::size_t(m_open.format.segmentBytes));
    UniqueFd ring = m_ring.isValid() ? UniqueFd::duplicate(m_ring.descriptor()) : UniqueFd();
    if (!ring.isValid())
        return fail(QStringLiteral("The memory for the sound cannot be made."));
    qCDebug(lcSound, "stream %p ready on the server, a ring of %zu bytes", static_cast<const void *>(this), m_ring.size());
    publishTiming();
    send(SP::StreamOpened{std::move(ring)});
}

// The count of samples written is read before the requests that came before it, so that a flush that
// the helper's sink asked for before it wrote anything counted there is among them (see flush()); and
// read again after any request, so that the samples that a request announced are fed. A start uncorks
// the stream once the samples before it are in, so that the server starts with them.
void SoundStream::takeRequests()
{
    bool again = true;
    bool waitSaid = false;
    while (again && !m_ended) {
        const quint64 written = m_ring.isValid() ? m_ring.header().written.load() : 0;
        again = false;
        for (;;) {
            enum class Step { Taken, Drained, Over };
            const Step step = std::visit(Overloaded{
                [this](SP::FromHelper &&request) { return take(request) ? Step::Taken : Step::Over; },
                [](NothingYet) { return Step::Drained; },
                [this](ChannelClosed) { end(); return Step::Over; },
                [this](const ChannelBroken &broken) { violate(broken.why); return Step::Over; },
            }, m_channel.receive());
            if (step == Step::Over)
                return;
            if (step == Step::Drained)
                break;
            again = true;
        }
        if (!m_ring.isValid() || !m_stream)
            return;
        bool shortOfSamples = false;
        if (!feed(written, shortOfSamples))
            return;
        if (m_startPending) {
            m_startPending = false;
            setCorked(false);
        }
        // The helper wakes the player for its next samples; a look at the ring after saying so
        // catches those written meanwhile.
        if (shortOfSamples && !waitSaid) {
            m_ring.header().playerWaits.store(1);
            waitSaid = again = true;
        }
    }
}

// False once the stream has ended.
bool SoundStream::take(const SP::FromHelper &request)
{
    if (!m_ring.isValid() && !std::holds_alternative<SP::StreamDescribe>(request)) {
        violate(QStringLiteral("sound before its stream was ready"));
        return false;
    }
    std::visit(Overloaded{
        [this](const SP::StreamFlush &flushing) { flush(flushing.upTo); },
        [this](const SP::StreamStart &) { m_startPending = true; },
        [this](const SP::StreamPause &) {
            m_startPending = false;
            setCorked(true);
        },
        [this](const SP::StreamDescribe &describing) { describe(describing.name, describing.role); },
        // The count of samples written is read from the ring.
        [](const SP::StreamWritten &) {},
        [this](const SP::StreamOpen &) { violate(QStringLiteral("a second open of a stream")); },
    }, request);
    return !m_ended;
}

void SoundStream::describe(const QString &name, const QString &role)
{
    qCDebug(lcSound, "stream %p described as \"%s\" (%s)", static_cast<const void *>(this), qUtf8Printable(name),
            qUtf8Printable(role));
    m_open.name = name;
    m_open.role = role;
    if (!m_stream)
        return;
    pa_proplist *properties = pa_proplist_new();
    if (!name.isEmpty())
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name.toUtf8().constData());
    if (!role.isEmpty())
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role.toUtf8().constData());
    runAndForget(pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr));
    pa_proplist_free(properties);
}

// Hands the server what it has room for of the samples written up to `written`, whole frames, out
// of the ring; shortOfSamples tells whether the server had room for more than the ring held. A count
// behind the samples already taken is one that a flush went past.
bool SoundStream::feed(quint64 written, bool &shortOfSamples)
{
    const size_t room = pa_stream_writable_size(m_stream);
    if (room == size_t(-1)) {
        fail(QStringLiteral("The sound stream failed: %1")
                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(m_stream))))));
        return false;
    }
    const size_t frame = pa_frame_size(&m_sampleSpec);
    const quint64 held = written > m_taken ? written - m_taken : 0;
    if (held > m_ring.size()) {
        violate(QStringLiteral("more sound than its ring holds"));
        return false;
    }
    shortOfSamples = held / frame < room / frame;
    size_t count = std::min(size_t(held), room) / frame * frame;
    const bool moved = count > 0;
    while (count > 0) {
        void *buffer = nullptr;
        size_t size = count;
        if (pa_stream_begin_write(m_stream, &buffer, &size) < 0 || !buffer) {
            fail(QStringLiteral("Failed to write to the sound stream."));
            return false;
        }
        size = std::min(size, count) / frame * frame;
        if (size == 0) {
            pa_stream_cancel_write(m_stream);
            break;
        }
        m_ring.read(m_taken, buffer, size);
        if (pa_stream_write(m_stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            fail(QStringLiteral("Failed to write to the sound stream."));
            return false;
        }
        m_taken += size;
        count -= size;
    }
    if (moved) {
        m_ring.header().taken.store(m_taken);
        publishTiming();
        if (m_ring.header().helperWaits.exchange(0))
            send(SP::StreamRoom());
    }
    return true;
}

// The helper's sink writes nothing of its own after asking for a flush before the request is on its
// way, so every sample before upTo is the flushed file's: none of them has been taken beyond upTo,
// and none after it is dropped.
bool SoundStream::flush(quint64 upTo)
{
    const quint64 written = m_ring.header().written.load(std::memory_order_acquire);
    if (upTo < m_taken || upTo > written) {
        violate(QStringLiteral("a flush outside the samples written"));
        return false;
    }
    qCDebug(lcSound, "stream %p flushed at %llu bytes", static_cast<const void *>(this), upTo);
    m_taken = upTo;
    m_ring.header().taken.store(m_taken);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        runAndForget(pa_stream_flush(m_stream, nullptr, nullptr));
    publishTiming();
    send(SP::StreamRoom());
    return true;
}

void SoundStream::setCorked(bool corked)
{
    if (m_corked == corked)
        return;
    m_corked = corked;
    qCDebug(lcSound, "stream %p %s", static_cast<const void *>(this), corked ? "paused" : "started");
    runAndForget(pa_stream_cork(m_stream, corked, nullptr, nullptr));
}

// How far the server has played, from its last report of its read position. libpulse's own
// interpolated time is not used: it runs from the stream's creation while the stream is still corked,
// which would put the helper's clock ahead at the play by as long as the file waited for it.
void SoundStream::publishTiming()
{
    SoundRing::Timing timing;
    timing.played = m_taken;
    timing.playedAtUs = monotonicMicroseconds();
    const pa_timing_info *info = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (info && !info->write_index_corrupt && !info->read_index_corrupt) {
        const qint64 queued = std::max<qint64>(info->write_index - info->read_index, 0);
        timing.played = m_taken - std::min<quint64>(quint64(queued), m_taken);
        timing.playedAtUs -= qint64(pa_timeval_age(&info->timestamp));
        timing.latencyUs = info->sink_usec;
        timing.playing = info->playing;
    }
    m_ring.publishTiming(timing);
}

// Wakes are dropped when the helper has not taken the ones before; the others wait their turn.
void SoundStream::send(SP::FromPlayer message)
{
    const bool wake = std::holds_alternative<SP::StreamRoom>(message);
    m_channel.send(std::move(message), wake ? 0 : 1000);
}

void SoundStream::violate(const QString &what)
{
    end();
    m_output.reportViolation(what);
}

void SoundStream::onChannel(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self)
{
    static_cast<SoundStream *>(self)->takeRequests();
}

void SoundStream::onStreamState(pa_stream *stream, void *self)
{
    auto *playback = static_cast<SoundStream *>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        return playback->streamReady();
    case PA_STREAM_FAILED:
        return playback->fail(QStringLiteral("%1: %2")
                                  .arg(playback->m_ring.isValid() ? QStringLiteral("The sound stream failed")
                                                                  : QStringLiteral("Failed to connect the sound stream"),
                                       QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
    default:
        return;
    }
}

void SoundStream::onStreamRequest(pa_stream *, size_t, void *self)
{
    static_cast<SoundStream *>(self)->takeRequests();
}

void SoundStream::onLatencyUpdate(pa_stream *, void *self)
{
    auto *playback = static_cast<SoundStream *>(self);
    if (playback->m_ring.isValid())
        playback->publishTiming();
}

} // namespace mci
