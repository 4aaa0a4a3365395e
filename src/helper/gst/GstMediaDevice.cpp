#include "GstMediaDevice.h"

#include "EMCIDeviceError.h"
#include "GstBusWatcher.h"
#include "GstEnvironment.h"
#include "GstHandles.h"
#include "PipelineErrors.h"
#include "TrialErrorWatch.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <gst/pbutils/missing-plugins.h>

#include <sys/stat.h>
#include <utility>

Q_LOGGING_CATEGORY(lcMediaDevice, "zamrel.mci", QtFatalMsg) // silent unless Qt's logging rules turn it on

namespace mci {

namespace {

qint64 toMilliseconds(gint64 nanoseconds)
{
    return nanoseconds / GST_MSECOND;
}

// The program's own log of what went wrong inside GStreamer (off unless Qt's logging rules turn it on).
void logBusMessage(GstMessage *message)
{
    GError *parsed = nullptr;
    gchar *parsedDebug = nullptr;
    const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (isError)
        gst_message_parse_error(message, &parsed, &parsedDebug);
    else
        gst_message_parse_warning(message, &parsed, &parsedDebug);
    const UniqueGError error(parsed);
    const UniqueGChar debug(parsedDebug);
    const char *source = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
    const char *text = error ? error->message : "";
    if (isError)
        qCWarning(lcMediaDevice) << "error from" << source << ":" << text << "|" << debug.get();
    else
        qCInfo(lcMediaDevice) << "warning from" << source << ":" << text << "|" << debug.get();
}

} // namespace

GstMediaDevice::GstMediaDevice(std::shared_ptr<const MediaOutputs> outputs, QObject *parent)
    : MediaDevice(parent), m_outputs(std::move(outputs)), m_errors([this](GstMessage *error) { processError(error); })
{
}

GstMediaDevice::~GstMediaDevice()
{
    m_prepared.discard();
    close();
}

void GstMediaDevice::open(const QString &fileName, MediaFile file)
{
    close();
    m_lastError = NoError;

    const QString refusal = MediaPipeline::refusalFor(fileName, file);
    if (!refusal.isEmpty())
        throw EMCIDeviceError(refusal);

    const struct stat info = file.info();
    const QDeadlineTimer deadline(m_openDeadlineMs);
    GstEnvironment::ensureInitialized();
    QString failure;
    if (!openPrepared(fileName, info, deadline)) {
        install(MediaPipeline::build(fileName, std::move(file), *m_outputs, false));
        failure = awaitPreroll(gst_element_set_state(m_pipeline.playbin.get(), GST_STATE_PAUSED), deadline);
    }
    if (failure.isEmpty()) {
        gint audioStreams = 0;
        gint videoStreams = 0;
        g_object_get(m_pipeline.playbin.get(), "n-audio", &audioStreams, "n-video", &videoStreams, nullptr);
        if (audioStreams == 0 && videoStreams == 0)
            failure = QStringLiteral("The file contains no sound or picture that can be played.");
        if (videoStreams > 0 && !m_pipeline.videoSink)
            failure = QStringLiteral("The player has no video output for the media layer.");
        m_file.capabilities = Capabilities{true, false, false, videoStreams > 0, videoStreams > 0};
        m_pipeline.describeSound(fileName, videoStreams > 0 ? "video" : "music");
    }
    if (!failure.isEmpty()) {
        releasePipeline();
        throw EMCIDeviceError(failure);
    }

    ++m_generation;
    m_file.name = fileName;
    gint64 origin = 0;
    if (gst_element_query_position(m_pipeline.playbin.get(), GST_FORMAT_TIME, &origin) && origin > 0)
        m_pipeline.origin.set(GstClockTime(origin));
    // Prerolled once more from the start, with the sinks starting at the first frame (see
    // StreamOrigin): the first play then starts with the first sample the file has, not with silence
    // (an MPEG program stream's offset; the block of silence that GStreamer's WMA decoder gives first
    // when it decodes from the file's beginning, and not after a seek). The open does not wait for
    // this second preroll. Ogg's demuxer prerolls through its own seek to the start already. On a
    // chained Ogg (saved radio streams are), GStreamer 1.22's oggdemux does not survive a flushing
    // seek: one before the play reaches the next chain leaves that chain flushing, and the play stalls
    // silent at the join; one back into an earlier chain loses that chain's caps, and nothing plays.
    // Such a file starts over from READY instead, like one that cannot seek.
    m_file.startsOverFromReady = m_pipeline.contains("oggdemux");
    if (!m_file.startsOverFromReady)
        seekTo(0);
}

void GstMediaDevice::prepare(const QString &fileName, MediaFile file)
{
    m_prepared.prepare(fileName, std::move(file), *m_outputs);
}

// The prepared pipeline becomes the open one when it was made for this very file and has prerolled
// without an error and without a picture, which it cannot show; anything else takes the usual way.
bool GstMediaDevice::openPrepared(const QString &fileName, const struct stat &info, QDeadlineTimer deadline)
{
    std::optional<PreparedPipeline::Handover> prepared = m_prepared.takeFor(fileName, info);
    if (!prepared)
        return false;
    install(std::move(prepared->pipeline));
    gint videoStreams = 0;
    if (awaitPreroll(prepared->change, deadline).isEmpty()) {
        g_object_get(m_pipeline.playbin.get(), "n-video", &videoStreams, nullptr);
        if (videoStreams == 0)
            return true;
    }
    releasePipeline();
    return false;
}

void GstMediaDevice::install(MediaPipeline pipeline)
{
    m_pipeline = std::move(pipeline);
    const UniqueGstObject<GstBus> bus(gst_element_get_bus(m_pipeline.playbin.get()));
    m_busWatcher = new GstBusWatcher(bus.get(), [this](GstMessage *message) { processBusMessage(message); }, this);
}

// Waits, on this thread, until the pipeline's change to PAUSED has the first frame and sample ready
// or an error comes. Returns the error's text, empty on success.
QString GstMediaDevice::awaitPreroll(GstStateChangeReturn change, QDeadlineTimer deadline)
{
    if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL)
        return {};
    // A change that failed at once leaves its error on the bus; that is what the wait is for.
    m_preroll = Preroll{true, change == GST_STATE_CHANGE_FAILURE, {}, {}};
    while (m_preroll.waiting) {
        // An error of an element on trial is looked at again while decodebin decides on it, which it
        // usually does right after the error.
        const bool messageCame = m_busWatcher->processNextMessage(m_errors.nextLook(deadline));
        takeUpErrors();
        if (!messageCame && m_preroll.waiting && deadline.hasExpired()) {
            qCWarning(lcMediaDevice) << "no preroll within" << m_openDeadlineMs << "ms";
            m_preroll.waiting = false;
            return QStringLiteral("The file could not be made ready to play within %1 seconds.")
                .arg(m_openDeadlineMs / 1000.0);
        }
    }
    return m_preroll.failure;
}

void GstMediaDevice::close()
{
    if (!m_pipeline.playbin)
        return;
    ++m_generation;
    releasePipeline();
}

// Tears down in order: no more bus messages, streaming threads joined and files closed (NULL),
// queued messages dropped, then the pipeline itself with its sinks and video window.
void GstMediaDevice::releasePipeline()
{
    delete m_busWatcher;
    m_busWatcher = nullptr;
    m_pipeline.stop();
    m_pipeline = MediaPipeline();
    m_file = OpenFile();
    m_playback = Playback();
    m_preroll = Preroll();
    m_errors.clear();
    m_noticePending = false;
}

bool GstMediaDevice::isOpen() const
{
    return m_pipeline.playbin != nullptr;
}

Capabilities GstMediaDevice::capabilities() const
{
    return m_file.capabilities;
}

void GstMediaDevice::requireOpen() const
{
    if (!m_pipeline.playbin)
        throw EMCIDeviceError::noDeviceOpen();
}

int GstMediaDevice::play()
{
    requireOpen();
    if (m_playback.mode != Mode::Playing) {
        m_lastError = startPlaying();
        if (m_lastError != NoError)
            return m_lastError;
    }
    return nowPlaying();
}

int GstMediaDevice::resume()
{
    requireOpen();
    if (m_playback.mode == Mode::Paused) {
        if (setPipelineState(GST_STATE_PLAYING) == NoError)
            return nowPlaying();
    }
    return play();
}

// A play has begun (or begun again): its end will be reported, and one still waiting is superseded.
int GstMediaDevice::nowPlaying()
{
    m_playback.mode = Mode::Playing;
    m_lastError = NoError;
    beginPendingPlay();
    return NoError;
}

int GstMediaDevice::startPlaying()
{
    if (m_playback.needsPreroll) {
        // From READY the pipeline prerolls afresh on its way to PLAYING, from the start.
        const int result = setPipelineState(GST_STATE_PLAYING);
        if (result == NoError)
            m_playback.needsPreroll = false;
        return result;
    }
    // A stream that cannot seek (a damaged index, a header that lies) starts over from its
    // beginning instead.
    if (isAtEnd() && (m_file.startsOverFromReady || seekTo(0) != NoError))
        startOverFromReady();
    return setPipelineState(GST_STATE_PLAYING);
}

// From READY the pipeline prerolls afresh on its way to PLAYING, from the start.
void GstMediaDevice::startOverFromReady()
{
    gst_element_set_state(m_pipeline.playbin.get(), GST_STATE_READY);
    m_playback.atEnd = false;
}

int GstMediaDevice::pause()
{
    requireOpen();
    m_lastError = NoError;
    if (m_playback.mode != Mode::Playing)
        return NoError;
    return holdPlayback(Mode::Paused);
}

int GstMediaDevice::stop()
{
    requireOpen();
    m_lastError = NoError;
    if (m_playback.mode != Mode::Playing && m_playback.mode != Mode::Paused)
        return NoError;
    m_playback.lastPositionMs = currentPosition();
    return holdPlayback(Mode::Stopped);
}

int GstMediaDevice::seekToStart()
{
    requireOpen();
    m_lastError = NoError;
    if ((m_playback.mode == Mode::Playing || m_playback.mode == Mode::Paused) && holdPlayback(Mode::Stopped) != NoError)
        return m_lastError;
    m_playback.atEnd = false;
    if (m_playback.needsPreroll)
        return NoError; // READY starts from the beginning anyway
    if (m_file.startsOverFromReady) {
        startOverFromReady();
        m_playback.needsPreroll = true;
        return NoError;
    }
    m_lastError = seekTo(0);
    return m_lastError;
}

// Holds the pipeline still (PAUSED) in the given mode, Paused or Stopped; a play waiting for its
// end ends as aborted.
int GstMediaDevice::holdPlayback(Mode mode)
{
    m_lastError = setPipelineState(GST_STATE_PAUSED);
    if (m_lastError != NoError)
        return m_lastError;
    m_playback.mode = mode;
    finishPendingPlay(Notice::Aborted);
    return NoError;
}

Mode GstMediaDevice::mode()
{
    requireOpen();
    m_lastError = NoError;
    return m_playback.mode;
}

qint64 GstMediaDevice::position()
{
    requireOpen();
    m_lastError = NoError;
    return currentPosition();
}

qint64 GstMediaDevice::length()
{
    requireOpen();
    m_lastError = NoError;
    return knownLength();
}

int GstMediaDevice::lastError() const
{
    return m_lastError;
}

qint64 GstMediaDevice::knownLength()
{
    if (!m_file.lengthMs && !m_playback.needsPreroll) {
        gint64 duration = 0;
        if (gst_element_query_duration(m_pipeline.playbin.get(), GST_FORMAT_TIME, &duration) && duration >= 0)
            m_file.lengthMs = toMilliseconds(duration);
    }
    return m_file.lengthMs.value_or(0);
}

qint64 GstMediaDevice::currentPosition()
{
    if (m_playback.atEnd)
        return knownLength();
    if (m_playback.needsPreroll)
        return 0;
    if (m_playback.seekTargetMs)
        return *m_playback.seekTargetMs;
    gint64 position = 0;
    if (gst_element_query_position(m_pipeline.playbin.get(), GST_FORMAT_TIME, &position) && position >= 0)
        m_playback.lastPositionMs = qMax<qint64>(toMilliseconds(position) - originMs(), 0);
    const qint64 lengthMs = knownLength();
    return lengthMs > 0 ? qMin(m_playback.lastPositionMs, lengthMs) : m_playback.lastPositionMs;
}

bool GstMediaDevice::isAtEnd()
{
    if (m_playback.atEnd)
        return true;
    const qint64 lengthMs = knownLength();
    return lengthMs > 0 && currentPosition() >= lengthMs;
}

int GstMediaDevice::setPipelineState(GstState state)
{
    return gst_element_set_state(m_pipeline.playbin.get(), state) == GST_STATE_CHANGE_FAILURE ? StateChangeFailed : NoError;
}

int GstMediaDevice::seekTo(qint64 positionMs)
{
    // The start is the stream's very beginning, whatever time its first frame carries (the sinks
    // start at that frame); accurate, so that the sound is not clipped to the picture's key frame.
    const qint64 streamTimeMs = positionMs == 0 ? 0 : originMs() + positionMs;
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(m_pipeline.playbin.get(), GST_FORMAT_TIME, flags, streamTimeMs * GST_MSECOND))
        return SeekFailed;
    m_playback.seekTargetMs = positionMs;
    m_playback.atEnd = false;
    return NoError;
}

// MPEG streams rarely start at 0.
qint64 GstMediaDevice::originMs() const
{
    return toMilliseconds(gint64(m_pipeline.origin.time()));
}

// Every message of the pipeline's bus, while the open waits for the preroll and afterwards.
// Runs on the GUI thread (GstBusWatcher).
void GstMediaDevice::processBusMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        m_errors.post(message, true);
        takeUpErrors();
        break;
    case GST_MESSAGE_WARNING:
        logBusMessage(message);
        break;
    case GST_MESSAGE_ELEMENT:
        processMissingPlugin(message);
        break;
    case GST_MESSAGE_ASYNC_DONE:
        processAsyncDone();
        break;
    case GST_MESSAGE_EOS:
        processEndOfStream();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        m_file.lengthMs.reset();
        break;
    case GST_MESSAGE_APPLICATION:
        if (GstMessage *error = TrialErrorWatch::errorIn(message)) {
            m_errors.post(error, false);
            takeUpErrors();
        }
        break;
    default:
        break;
    }
}

// Every error that stands (PipelineErrors), logged. During the preroll it fails the open. Later it
// ends the play; the pipeline waits in READY, so that the next play prerolls it again from the start.
// A second error of the same breakdown is not news.
void GstMediaDevice::processError(GstMessage *message)
{
    logBusMessage(message);
    if (m_preroll.waiting) {
        m_preroll.failure = PipelineErrors::describe(message, m_preroll.missingPlugins, m_pipeline.audioSink);
        m_preroll.waiting = false;
        return;
    }
    if (!m_preroll.failure.isEmpty() || m_playback.needsPreroll)
        return;
    const bool windowClosed = PipelineErrors::isVideoWindowClosed(message, m_pipeline.videoSink);
    if (!windowClosed)
        m_lastError = PlaybackFailed;
    gst_element_set_state(m_pipeline.playbin.get(), GST_STATE_READY);
    m_playback = Playback();
    m_playback.needsPreroll = true;
    finishPendingPlay(windowClosed ? Notice::Aborted : Notice::Failure);
}

// While the open waits for the preroll, it takes the errors on trial up itself after every message.
void GstMediaDevice::takeUpErrors()
{
    m_errors.takeUp(!m_preroll.waiting);
}

void GstMediaDevice::processAsyncDone()
{
    if (m_preroll.waiting)
        m_preroll.waiting = m_preroll.stateChangeFailed;
    else
        m_playback.seekTargetMs.reset();
}

// A decoder that is not installed; the open's error names it.
void GstMediaDevice::processMissingPlugin(GstMessage *message)
{
    if (!m_preroll.waiting || !gst_is_missing_plugin_message(message))
        return;
    const UniqueGChar description(gst_missing_plugin_message_get_description(message));
    m_preroll.missingPlugins.append(QString::fromUtf8(description.get()));
}

void GstMediaDevice::processEndOfStream()
{
    if (m_playback.mode != Mode::Playing)
        return;
    setPipelineState(GST_STATE_PAUSED);
    m_playback.mode = Mode::Stopped;
    m_playback.atEnd = true;
    finishPendingPlay(Notice::Successful);
}

void GstMediaDevice::beginPendingPlay()
{
    finishPendingPlay(Notice::Superseded);
    m_noticePending = true;
}

void GstMediaDevice::finishPendingPlay(Notice notice)
{
    if (!m_noticePending)
        return;
    m_noticePending = false;
    deliverNotice(notice);
}

// Notices always travel through the event loop, and only while the same file is open.
void GstMediaDevice::deliverNotice(Notice notice)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation, notice] {
        if (generation == m_generation && m_pipeline.playbin)
            Q_EMIT notified(notice);
    }, Qt::QueuedConnection);
}

} // namespace mci
