/*
 * Plays raw sound to the sound server over libpulse, as a GStreamer audio sink whose C struct
 * forwards the base class's calls to a C++ object that it owns. The base class drives the order:
 * open connects to the server, prepare makes a corked stream for the negotiated format, write
 * feeds it from the ring buffer's thread, and unprepare and close take both down again. libpulse
 * runs a thread of its own, and its lock guards the context, the stream, the cork state and the
 * flush count. Waiting code sleeps on that lock's condition and looks at the state anew whenever a
 * libpulse callback or a control call signals. Stream properties have a separate mutex, so that
 * they can be set and read before there is a connection.
 */
#include "PulseAudioSink.h"

#include <algorithm>
#include <mutex>

namespace {

struct ZamrelPulseSink
{
    // Must stay the first member: GObject treats a pointer to this struct as a pointer to its
    // parent, and the casts in this code rely on the same address.
    GstAudioSink parent;
    // Owned by the element: null from instance init until create() fills it in, deleted in
    // finalize.
    mci::PulseAudioSink *sink;
};

struct ZamrelPulseSinkClass
{
    GstAudioSinkClass parent;
};

mci::PulseAudioSink *implOf(GstAudioSink *element)
{
    // No null check: the base class's calls may reach the element only after create() has attached
    // the C++ object.
    return reinterpret_cast<ZamrelPulseSink *>(element)->sink;
}

// Starts at 1 because GObject reserves property id 0.
enum Property { StreamPropertiesId = 1 };

// The sample formats that the sound server takes as they are; playbin converts anything else.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { F32LE, S32LE, S24_32LE, S24LE, S16LE, U8 }, "
                    "layout = (string) interleaved, rate = (int) [ 1, 384000 ], channels = (int) [ 1, 32 ]"));

pa_sample_format_t sampleFormat(GstAudioFormat format)
{
    switch (format) {
    case GST_AUDIO_FORMAT_F32LE: return PA_SAMPLE_FLOAT32LE;
    case GST_AUDIO_FORMAT_S32LE: return PA_SAMPLE_S32LE;
    case GST_AUDIO_FORMAT_S24_32LE: return PA_SAMPLE_S24_32LE;
    case GST_AUDIO_FORMAT_S24LE: return PA_SAMPLE_S24LE;
    case GST_AUDIO_FORMAT_S16LE: return PA_SAMPLE_S16LE;
    case GST_AUDIO_FORMAT_U8: return PA_SAMPLE_U8;
    // Not an error yet: prepare() finds the specification invalid and refuses the format with a
    // message on the bus.
    default: return PA_SAMPLE_INVALID;
    }
}

pa_channel_position_t channelPosition(GstAudioChannelPosition position, int index)
{
    switch (position) {
    case GST_AUDIO_CHANNEL_POSITION_MONO: return PA_CHANNEL_POSITION_MONO;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT: return PA_CHANNEL_POSITION_FRONT_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT: return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER: return PA_CHANNEL_POSITION_FRONT_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_LFE1:
    case GST_AUDIO_CHANNEL_POSITION_LFE2: return PA_CHANNEL_POSITION_LFE;
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT: return PA_CHANNEL_POSITION_REAR_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT: return PA_CHANNEL_POSITION_REAR_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER: return PA_CHANNEL_POSITION_REAR_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT: return PA_CHANNEL_POSITION_SIDE_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER: return PA_CHANNEL_POSITION_TOP_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT: return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT: return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER: return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT: return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT: return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER: return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    // Positions without a counterpart become auxiliary channels numbered by their place in the
    // stream, so that two of them stay distinct: at index 3 the result is AUX3.
    default: return pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + index);
    }
}

// The server mixes by position; a stream without positions gets the usual layout for its count.
pa_channel_map channelMap(const GstAudioInfo &info)
{
    pa_channel_map map;
    map.channels = quint8(GST_AUDIO_INFO_CHANNELS(&info));
    if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info)) {
        pa_channel_map_init_auto(&map, map.channels, PA_CHANNEL_MAP_DEFAULT);
        return map;
    }
    for (int i = 0; i < map.channels; ++i)
        map.map[i] = channelPosition(GST_AUDIO_INFO_POSITION(&info, i), i);
    // Falls back to the usual layout for the count where libpulse does not accept the translated
    // map.
    if (!pa_channel_map_valid(&map))
        pa_channel_map_init_auto(&map, map.channels, PA_CHANNEL_MAP_DEFAULT);
    return map;
}

void runAndForget(pa_operation *operation)
{
    // Dropping the reference does not cancel the request; it only means that nobody waits for the
    // answer. libpulse returns null when it could not issue the request, and there is nothing to
    // release then.
    if (operation)
        pa_operation_unref(operation);
}

gboolean addStringField(GQuark field, const GValue *value, gpointer proplist)
{
    // A property list takes text here, so fields of other types are passed over.
    if (G_VALUE_HOLDS_STRING(value))
        pa_proplist_sets(static_cast<pa_proplist *>(proplist), g_quark_to_string(field), g_value_get_string(value));
    // FALSE would end the walk over the structure and lose the fields after this one.
    return TRUE;
}

} // namespace

// Generates zamrel_pulse_sink_get_type() and the parent class pointer, and expects the class and
// instance init functions under exactly these prefixed names.
G_DEFINE_TYPE(ZamrelPulseSink, zamrel_pulse_sink, GST_TYPE_AUDIO_SINK)

static void zamrel_pulse_sink_finalize(GObject *object)
{
    // Ends the stream, the connection and libpulse's thread if they are still there. An element
    // that never got its C++ object has null here, which delete accepts.
    delete reinterpret_cast<ZamrelPulseSink *>(object)->sink;
    // Without chaining up, the base classes would not release what they hold.
    G_OBJECT_CLASS(zamrel_pulse_sink_parent_class)->finalize(object);
}

static void zamrel_pulse_sink_set_property(GObject *object, guint id, const GValue *value, GParamSpec *spec)
{
    if (id != StreamPropertiesId) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    // The structure still belongs to the value, so the setter makes its own copy.
    implOf(GST_AUDIO_SINK(object))->setStreamProperties(gst_value_get_structure(value));
}

static void zamrel_pulse_sink_get_property(GObject *object, guint id, GValue *value, GParamSpec *spec)
{
    if (id != StreamPropertiesId) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    // The value takes over the copy, so it is not freed here.
    g_value_take_boxed(value, implOf(GST_AUDIO_SINK(object))->copyStreamProperties());
}

static void zamrel_pulse_sink_class_init(ZamrelPulseSinkClass *klass)
{
    GObjectClass *objectClass = G_OBJECT_CLASS(klass);
    objectClass->finalize = zamrel_pulse_sink_finalize;
    objectClass->set_property = zamrel_pulse_sink_set_property;
    objectClass->get_property = zamrel_pulse_sink_get_property;
    g_object_class_install_property(
        objectClass, StreamPropertiesId,
        g_param_spec_boxed("stream-properties", "Stream properties", "Properties of the sound stream for the sound server",
                           GST_TYPE_STRUCTURE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass *elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "Zamrel player's sound output", "Sink/Audio",
                                          "Plays to the sound server over libpulse", "Zamrel player");
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);

    GstAudioSinkClass *audioClass = GST_AUDIO_SINK_CLASS(klass);
    // The lambdas capture nothing, which lets them convert to the plain function pointers of the
    // class struct; the object is found through the element each time.
    audioClass->open = [](GstAudioSink *sink) -> gboolean { return implOf(sink)->open(); };
    audioClass->prepare = [](GstAudioSink *sink, GstAudioRingBufferSpec *spec) -> gboolean {
        return implOf(sink)->prepare(spec);
    };
    audioClass->unprepare = [](GstAudioSink *sink) -> gboolean { return implOf(sink)->unprepare(); };
    audioClass->close = [](GstAudioSink *sink) -> gboolean { return implOf(sink)->close(); };
    audioClass->write = [](GstAudioSink *sink, gpointer data, guint length) -> gint {
        return implOf(sink)->write(data, length);
    };
    audioClass->delay = [](GstAudioSink *sink) { return implOf(sink)->delay(); };
    audioClass->pause = [](GstAudioSink *sink) { implOf(sink)->pause(); };
    audioClass->resume = [](GstAudioSink *sink) { implOf(sink)->resume(); };
    audioClass->stop = [](GstAudioSink *sink) { implOf(sink)->stop(); };
    audioClass->extension->clear_all = [](GstAudioSink *sink) { implOf(sink)->clearAll(); };
}

static void zamrel_pulse_sink_init(ZamrelPulseSink *self)
{
    // Instance init gets no arguments, so create() makes the C++ object, which needs the
    // application's names.
    self->sink = nullptr;
}

namespace mci {

// Holds libpulse's main loop lock for a scope. Not for use in the callbacks: libpulse's own thread
// runs them with the lock already held.
class PulseAudioSink::MainLoopLock
{
public:
    explicit MainLoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    // A copy would unlock the loop a second time.
    MainLoopLock(const MainLoopLock &) = delete;
    MainLoopLock &operator=(const MainLoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

GstElement *PulseAudioSink::create(const Application &application)
{
    static std::once_flag registration;
    std::call_once(registration, [] {
        // Registered without a plugin, for this process only. Rank none keeps automatic sink
        // selection from picking it, since an element made elsewhere would lack its C++ object.
        gst_element_register(nullptr, "zamrelpulsesink", GST_RANK_NONE, zamrel_pulse_sink_get_type());
    });
    GstElement *element = gst_element_factory_make("zamrelpulsesink", nullptr);
    if (!element)
        return nullptr;
    // Has to come before anything that changes the element's state or its stream properties, as
    // both go straight to this object.
    reinterpret_cast<ZamrelPulseSink *>(element)->sink = new PulseAudioSink(GST_AUDIO_SINK(element), application);
    // Segments of 40 ms instead of 10 ms: a quarter of the wake-ups while playing, and no later
    // start, since the decoder fills the first segment at once.
    g_object_set(element, "latency-time", gint64(40 * 1000), "buffer-time", gint64(400 * 1000), nullptr);
    return element;
}

// Keeps the element as a plain pointer without a reference: the element owns this object, and a
// reference back would keep both alive forever.
PulseAudioSink::PulseAudioSink(GstAudioSink *element, const Application &application)
    : m_element(element)
    , m_clientName(application.name)
    , m_applicationProperties(pa_proplist_new())
{
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_NAME, application.name);
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_ID, application.id);
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_ICON_NAME, application.iconName);
}

PulseAudioSink::~PulseAudioSink()
{
    // The stream goes before the connection it was made on. Both steps do nothing if the base
    // class has already closed the sink.
    unprepare();
    disconnect();
    pa_proplist_free(m_applicationProperties);
    if (m_streamProperties)
        gst_structure_free(m_streamProperties);
}

void PulseAudioSink::setStreamProperties(const GstStructure *properties)
{
    {
        // This lock is released before the main loop is locked below. makeStreamProplist() takes
        // the two in the opposite order, main loop first, so holding both here could deadlock.
        const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
        if (m_streamProperties)
            gst_structure_free(m_streamProperties);
        m_streamProperties = properties ? gst_structure_copy(properties) : nullptr;
    }
    // Before open() the properties are only stored; prepare() reads them when it makes the stream.
    if (!m_loop)
        return;
    const MainLoopLock lock(m_loop);
    if (!m_stream)
        return;
    pa_proplist *proplist = makeStreamProplist();
    // This update mode overwrites the keys given and adds new ones, but leaves the others: a field
    // missing from the new structure keeps its earlier value on a running stream.
    runAndForget(pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, proplist, nullptr, nullptr));
    pa_proplist_free(proplist);
}

GstStructure *PulseAudioSink::copyStreamProperties()
{
    const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
    // A copy, because the setter may free the stored structure as soon as the lock is released.
    // The caller owns it.
    return m_streamProperties ? gst_structure_copy(m_streamProperties) : nullptr;
}

// The application's properties and the stream-properties' string fields; the caller frees it.
pa_proplist *PulseAudioSink::makeStreamProplist()
{
    // The application's entries go in first, so a stream field of the same name replaces them.
    pa_proplist *proplist = pa_proplist_copy(m_applicationProperties);
    const std::lock_guard<std::mutex> lock(m_streamPropertiesLock);
    if (m_streamProperties)
        gst_structure_foreach(m_streamProperties, addStringField, proplist);
    return proplist;
}

bool PulseAudioSink::open()
{
    // Failures are collected and handled after the lock's scope has ended, because disconnect()
    // locks the loop itself and then joins its thread.
    QByteArray failure;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        failure = "Failed to start libpulse's main loop.";
    } else {
        const MainLoopLock lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), m_clientName.constData());
        if (!m_context) {
            failure = "Failed to make a connection to the sound server.";
        } else {
            // Set before connecting, so that no state change goes by without waking
            // waitForContext().
            pa_context_set_state_callback(m_context, &PulseAudioSink::onContextState, this);
            // The connect call only starts the connection, to the default server as no name is
            // given; the result comes through the state changes that are waited for.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 || !waitForContext())
                failure = QByteArray("Failed to connect: ") + pa_strerror(pa_context_errno(m_context));
        }
    }
    if (failure.isEmpty())
        return true;
    GST_ELEMENT_ERROR(m_element, RESOURCE, OPEN_WRITE, ("%s", failure.constData()), (nullptr));
    // Also clears up a half-made connection; with no main loop at all it returns at once.
    disconnect();
    return false;
}

bool PulseAudioSink::prepare(GstAudioRingBufferSpec *spec)
{
    pa_sample_spec sampleSpec;
    sampleSpec.format = sampleFormat(GST_AUDIO_INFO_FORMAT(&spec->info));
    sampleSpec.rate = guint32(GST_AUDIO_INFO_RATE(&spec->info));
    sampleSpec.channels = quint8(GST_AUDIO_INFO_CHANNELS(&spec->info));
    // Catches the formats that sampleFormat() could not translate as well as rates and channel
    // counts beyond libpulse's limits.
    if (spec->type != GST_AUDIO_RING_BUFFER_FORMAT_TYPE_RAW || !pa_sample_spec_valid(&sampleSpec)) {
        GST_ELEMENT_ERROR(m_element, STREAM, FORMAT, ("The sound's format cannot be played."), (nullptr));
        return false;
    }
    const pa_channel_map map = channelMap(spec->info);
    // Each stream may report one failure of its own.
    m_errorReported = false;

    // The server holds a few segments; the ring buffer before it holds the rest of the buffer time.
    // It starts playing with the first segment written.
    pa_buffer_attr attributes;
    attributes.maxlength = guint32(-1);
    // With the 40 ms segments and 400 ms buffer that create() asks for, the ring has 10 segments
    // and the server is asked to hold 4, or 160 ms. For 16-bit stereo at 48000 Hz a segment is
    // 7680 bytes and this is 30720. A ring with fewer than 4 segments sets the lower limit.
    attributes.tlength = guint32(spec->segsize * std::min(spec->segtotal, 4));
    attributes.prebuf = guint32(spec->segsize);
    // The server asks for whole segments at a time, which keeps it from waking the writer for
    // small pieces.
    attributes.minreq = guint32(spec->segsize);
    attributes.fragsize = guint32(-1);

    const MainLoopLock lock(m_loop);
    pa_proplist *proplist = makeStreamProplist();
    // Named "Playback" unless told what it plays.
    const char *name = pa_proplist_contains(proplist, PA_PROP_MEDIA_NAME) ? nullptr : "Playback";
    // libpulse accepts a null name only when the property list holds the media name, which is the
    // case chosen above.
    m_stream = pa_stream_new_with_proplist(m_context, name, &sampleSpec, &map, proplist);
    pa_proplist_free(proplist);
    if (!m_stream) {
        reportServerError("Failed to make the sound stream");
        return false;
    }
    pa_stream_set_state_callback(m_stream, &PulseAudioSink::onStreamChange, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioSink::onStreamRequest, this);
    // Corked, the stream stays silent through the preroll until write() or resume() uncorks it.
    // The automatic timing updates supply the reports that delay() calculates with. Adjusting the
    // latency makes the target length above cover the server's device buffer too.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0 || !waitForStream()) {
        reportServerError("Failed to connect the sound stream");
        return false;
    }
    m_sampleSpec = sampleSpec;
    // Matches the corked start; setCorked() compares with this and would otherwise skip the first
    // uncork.
    m_corked = true;
    return true;
}

bool PulseAudioSink::unprepare()
{
    if (!m_loop)
        return true;
    const MainLoopLock lock(m_loop);
    if (m_stream) {
        // Callbacks are taken off first, so that none runs for a stream that is being given up.
        // Sound still queued at the server is not played out.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    return true;
}

bool PulseAudioSink::close()
{
    disconnect();
    return true;
}

void PulseAudioSink::disconnect()
{
    if (!m_loop)
        return;
    {
        // The lock must be released before the loop is stopped: stopping joins libpulse's thread,
        // which needs the lock to finish.
        const MainLoopLock lock(m_loop);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    // Marks the sink as closed for the other methods and makes a second call harmless.
    m_loop = nullptr;
}

// Runs on the ring buffer's thread. Blocks until the server has room. The samples of a write that a
// pause interrupts go into the corked stream at once and play on resume: GStreamer may join this
// thread after the pause without waking it again. A flush or a stop drops them.
int PulseAudioSink::write(const void *data, guint length)
{
    const MainLoopLock lock(m_loop);
    // Waiting releases the lock, so a flush can come in meanwhile; a count that differs afterwards
    // says that these samples are out of date.
    const quint64 flushes = m_flushes;
    GstAudioRingBuffer *ring = GST_AUDIO_BASE_SINK(m_element)->ringbuffer;
    size_t writable = 0;
    bool started = false;
    for (;;) {
        // Checked in every round, since the stream may have failed or gone while the lock was
        // released.
        if (!m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
            reportServerError("The sound stream failed");
            return -1;
        }
        const int state = g_atomic_int_get(&ring->state);
        // Nothing is taken and nothing is reported: the samples are no longer wanted, which is not
        // an error.
        if (m_flushes != flushes || ring->flushing || state == GST_AUDIO_RING_BUFFER_STATE_STOPPED)
            return 0;
        started = state == GST_AUDIO_RING_BUFFER_STATE_STARTED;
        // While playing, only as much as the server has room for; otherwise the whole piece, so
        // that the loop ends without waiting for a corked stream to make room.
        writable = started ? pa_stream_writable_size(m_stream) : length;
        // libpulse's error value is the largest size there is, so it must be caught before the
        // minimum below, where it would pass for unlimited room.
        if (writable == size_t(-1)) {
            reportServerError("The sound stream failed");
            return -1;
        }
        if (writable > 0)
            break;
        // Gives up the lock while sleeping. The server's requests, state changes, pause, resume,
        // stop and flush all signal it, and the loop then decides afresh.
        pa_threaded_mainloop_wait(m_loop);
    }
    const size_t count = std::min(size_t(length), writable);
    // Without a free function libpulse copies the samples, so the ring buffer may reuse its memory
    // on return. Offset 0 relative to the write position appends.
    if (pa_stream_write(m_stream, data, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        reportServerError("Failed to write to the sound stream");
        return -1;
    }
    // Uncorks only after the samples are in, so that the stream has something to start with;
    // samples written during a pause leave it corked.
    if (started)
        setCorked(false);
    // May be less than asked: with 7680 bytes offered and room for 3840, it returns 3840 and the
    // rest is left to a further call.
    return int(count);
}

// The frames written that the server has not played yet: the ring buffer's count of frames written
// less this is the sink's clock. It is taken from the server's last report of its read position,
// moved on by the time since then while the stream played. libpulse's own interpolated time is not
// used: it runs from the stream's creation while the stream is still corked, which would put the
// clock ahead at the play by as long as the file waited for it.
guint PulseAudioSink::delay()
{
    if (!m_loop)
        return 0;
    const MainLoopLock lock(m_loop);
    const pa_timing_info *timing = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
    // Until the server's first report, or while libpulse marks a position as unreliable, no delay
    // is claimed.
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return 0;
    const pa_usec_t playedSince = timing->playing ? pa_timeval_age(&timing->timestamp) : 0;
    // With 30720 bytes between the positions and 10 ms played since the report, 16-bit stereo at
    // 48000 Hz has 30720 - 1920 = 28800 bytes left, or 7200 frames.
    const qint64 queued = timing->write_index - timing->read_index - qint64(pa_usec_to_bytes(playedSince, &m_sampleSpec));
    // The time since the report can exceed what was queued, hence the floor of 0. The device's own
    // latency is added on top: 20 ms at 48000 Hz are 960 frames, which makes 8160 with the 7200
    // above.
    const qint64 frames = std::max<qint64>(queued, 0) / qint64(pa_frame_size(&m_sampleSpec)) +
                          qint64(gst_util_uint64_scale_int(timing->sink_usec, int(m_sampleSpec.rate), 1000000));
    return guint(frames);
}

void PulseAudioSink::pause()
{
    const MainLoopLock lock(m_loop);
    setCorked(true);
    // Wakes a write() that waits for room, which then finds the ring buffer no longer started and
    // hands over its samples.
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseAudioSink::resume()
{
    const MainLoopLock lock(m_loop);
    setCorked(false);
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseAudioSink::stop()
{
    const MainLoopLock lock(m_loop);
    // Drops what the server has queued but keeps the stream connected, ready for another start. A
    // waiting write() notices the stop by the ring buffer's state.
    flushStream();
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseAudioSink::clearAll()
{
    const MainLoopLock lock(m_loop);
    flushStream();
    // Tells a waiting write() to drop its samples even if the ring buffer's state is the same
    // again by the time it wakes. The lock makes the flush and the count one step for it.
    ++m_flushes;
    pa_threaded_mainloop_signal(m_loop, 0);
}

// Called with the main loop locked.
bool PulseAudioSink::waitForContext()
{
    for (;;) {
        // The state is read before the first wait, because a change that has already happened will
        // not signal again.
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
}

// Called with the main loop locked.
bool PulseAudioSink::waitForStream()
{
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return true;
        // Failed and terminated both end the wait, so a refused stream does not block prepare().
        if (!PA_STREAM_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
}

// Called with the main loop locked.
void PulseAudioSink::setCorked(bool corked)
{
    // The remembered state spares the server a request on every write(), which asks for an uncork
    // each time while playing.
    if (!m_stream || m_corked == corked)
        return;
    // Does not wait for the server's answer; the field below holds what was last requested.
    runAndForget(pa_stream_cork(m_stream, corked, nullptr, nullptr));
    m_corked = corked;
}

// Called with the main loop locked.
void PulseAudioSink::flushStream()
{
    // libpulse accepts a flush only on a stream that is ready.
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        runAndForget(pa_stream_flush(m_stream, nullptr, nullptr));
}

// Called with the main loop locked; the first failure of a stream goes to the bus, as an error of
// this element.
void PulseAudioSink::reportServerError(const char *what)
{
    if (m_errorReported)
        return;
    // A broken stream makes later calls fail too; they would only repeat the error. prepare()
    // clears this for the next stream.
    m_errorReported = true;
    GST_ELEMENT_ERROR(m_element, RESOURCE, WRITE, ("%s: %s", what, pa_strerror(pa_context_errno(m_context))),
                      (nullptr));
}

// Run on libpulse's main loop thread: each wakes whoever waits for the server.
void PulseAudioSink::onContextState(pa_context *, void *self)
{
    // Needs no lock of its own, as libpulse holds it during callbacks. The 0 means not to wait
    // until the woken thread has taken note.
    pa_threaded_mainloop_signal(static_cast<PulseAudioSink *>(self)->m_loop, 0);
}

void PulseAudioSink::onStreamChange(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioSink *>(self)->m_loop, 0);
}

void PulseAudioSink::onStreamRequest(pa_stream *, size_t, void *self)
{
    // The size offered is ignored, since write() asks for the room itself once it is awake.
    pa_threaded_mainloop_signal(static_cast<PulseAudioSink *>(self)->m_loop, 0);
}

} // namespace mci
