#include "GstMediaDevice.h"

#include "AsfIndexCheck.h"
#include "EMCIDeviceError.h"
#include "GstBusWatcher.h"
#include "GstEnvironment.h"
#include "Mp3EncoderDelay.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <gst/pbutils/missing-plugins.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcMediaDevice, "zamrel.mci", QtFatalMsg) // silent unless Qt's logging rules turn it on

namespace mci {

namespace {

const char *const NoDeviceOpen = "No MCI device open";
const char *const UnknownError = "Unknown error code";

// playbin's flag for decoding video; without a video sink the file is played as sound only.
constexpr guint PlayFlagVideo = 1u << 0;
// playbin's flag for a volume control: the sink's own, or a volume element of playbin's before a
// sink that has none (GStreamer 1.22 leaks that element with every pipeline). The device never
// changes the volume, so it asks for none.
constexpr guint PlayFlagSoftVolume = 1u << 4;

// Refuses what is not an existing regular file before GStreamer sees it: a FIFO or a device
// would block the state change (and the GUI thread) forever; so is damage that GStreamer itself
// cannot survive. Fills in the file's identity.
QString refusalFor(const QString &fileName, const QByteArray &localPath, struct stat &info)
{
    if (fileName.isEmpty())
        return QStringLiteral("No file name was given.");
    if (::stat(localPath.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("The file \"%1\" does not exist.").arg(fileName);
        return QStringLiteral("The file \"%1\" cannot be opened: %2.")
            .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("\"%1\" is a folder, not a file.").arg(fileName);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("\"%1\" is not a regular file (it is a device, a pipe or a socket) "
                              "and cannot be played.").arg(fileName);
    if (AsfIndexCheck::hasImpossibleIndex(localPath))
        return QStringLiteral("The file \"%1\" is damaged: its index claims more entries than it can hold.")
            .arg(fileName);
    return {};
}

qint64 toMilliseconds(gint64 nanoseconds)
{
    return nanoseconds / GST_MSECOND;
}

} // namespace

GstMediaDevice::GstMediaDevice(std::shared_ptr<const MediaOutputs> outputs, QObject *parent)
    : MediaDevice(parent), m_outputs(std::move(outputs))
{
}

GstMediaDevice::~GstMediaDevice()
{
    close();
}

void GstMediaDevice::open(const QString &fileName)
{
    close();
    m_lastError = NoError;

    const QByteArray localPath = QFile::encodeName(fileName);
    struct stat info;
    const QString refusal = refusalFor(fileName, localPath, info);
    if (!refusal.isEmpty())
        throw EMCIDeviceError(refusal);

    const QDeadlineTimer deadline(m_openDeadlineMs);
    GstEnvironment::ensureInitialized();
    createPipeline(localPath);

    QString failure = prerollBefore(deadline);
    if (failure.isEmpty()) {
        gint audioStreams = 0;
        gint videoStreams = 0;
        g_object_get(m_pipeline, "n-audio", &audioStreams, "n-video", &videoStreams, nullptr);
        if (audioStreams == 0 && videoStreams == 0)
            failure = QStringLiteral("The file contains no sound or picture that can be played.");
        if (videoStreams > 0 && !m_videoSink)
            failure = QStringLiteral("No video output is installed (GStreamer's ximagesink or waylandsink).");
        m_capabilities = Capabilities{true, false, false, videoStreams > 0, videoStreams > 0};
    }
    if (!failure.isEmpty()) {
        releasePipeline();
        throw EMCIDeviceError(failure);
    }

    ++m_generation;
    m_mode = Mode::Stopped;
    m_fileName = fileName;
    m_fileDevice = info.st_dev;
    m_fileInode = info.st_ino;
    gint64 origin = 0;
    if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &origin) && origin > 0)
        m_originMs = toMilliseconds(origin);
    // The sound server's stream was connected (corked) for the preroll; see renewAudioStream().
    m_audioStreamIdle = true;
    m_busWatcher = new GstBusWatcher(m_bus, [this](GstMessage *message) { handleBusMessage(message); }, this);
}

void GstMediaDevice::createPipeline(const QByteArray &localPath)
{
    GError *error = nullptr;
    gchar *uri = gst_filename_to_uri(localPath.constData(), &error);
    if (!uri) {
        const QString message = error ? QString::fromUtf8(error->message) : QString::fromLatin1(UnknownError);
        g_clear_error(&error);
        throw EMCIDeviceError(message);
    }

    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    GstElement *audioSink = m_outputs->createAudioSink();
    if (!playbin || !audioSink) {
        g_free(uri);
        if (playbin)
            gst_object_unref(gst_object_ref_sink(playbin));
        if (audioSink)
            gst_object_unref(gst_object_ref_sink(audioSink));
        throw EMCIDeviceError(playbin ? QStringLiteral("No sound output is installed (GStreamer's pulsesink).")
                                      : QStringLiteral("GStreamer's playbin is not installed."));
    }
    m_pipeline = GST_ELEMENT(gst_object_ref_sink(playbin));
    m_audioSink = audioSink;
    m_videoSink = m_outputs->createVideoSink();
    Mp3EncoderDelay::skipIn(m_pipeline);

    g_object_set(m_pipeline, "uri", uri, "audio-sink", m_audioSink, nullptr);
    guint flags = 0;
    g_object_get(m_pipeline, "flags", &flags, nullptr);
    if (m_videoSink)
        g_object_set(m_pipeline, "video-sink", m_videoSink, nullptr);
    else
        flags &= ~PlayFlagVideo;
    g_object_set(m_pipeline, "flags", flags & ~PlayFlagSoftVolume, nullptr);
    g_free(uri);
    m_bus = gst_element_get_bus(m_pipeline);
}

// Takes the pipeline to PAUSED and waits, on this thread, until the first frame and sample are
// ready or an error comes. Returns the error's text, empty on success.
QString GstMediaDevice::prerollBefore(QDeadlineTimer deadline)
{
    const GstStateChangeReturn change = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL)
        return {};

    QStringList missingPlugins;
    for (;;) {
        const qint64 remainingMs = deadline.remainingTime();
        GstMessage *message = remainingMs > 0 ? gst_bus_timed_pop(m_bus, remainingMs * GST_MSECOND) : nullptr;
        if (!message) {
            qCWarning(lcMediaDevice) << "no preroll within" << m_openDeadlineMs << "ms";
            return QStringLiteral("The file could not be made ready to play within %1 seconds.")
                .arg(m_openDeadlineMs / 1000.0);
        }
        QString failure;
        bool ready = false;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            failure = describeError(message, missingPlugins);
            break;
        case GST_MESSAGE_ELEMENT:
            if (gst_is_missing_plugin_message(message)) {
                gchar *description = gst_missing_plugin_message_get_description(message);
                missingPlugins.append(QString::fromUtf8(description));
                g_free(description);
            }
            break;
        case GST_MESSAGE_ASYNC_DONE:
            ready = change != GST_STATE_CHANGE_FAILURE;
            break;
        default:
            break;
        }
        gst_message_unref(message);
        if (!failure.isEmpty())
            return failure;
        if (ready)
            return {};
    }
}

QString GstMediaDevice::describeError(GstMessage *message, const QStringList &missingPlugins) const
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    qCWarning(lcMediaDevice) << "error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":"
                             << (error ? error->message : "") << "|" << debug;

    QString text = error && error->message && *error->message ? QString::fromUtf8(error->message)
                                                              : QString::fromLatin1(UnknownError);
    if (!missingPlugins.isEmpty())
        text += QStringLiteral(" (%1)").arg(missingPlugins.join(QStringLiteral(", ")));
    if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_audioSink))
        text = QStringLiteral("The sound output cannot be reached. %1").arg(text);
    g_clear_error(&error);
    g_free(debug);
    return text;
}

void GstMediaDevice::close()
{
    if (!m_pipeline)
        return;
    ++m_generation;
    releasePipeline();
}

// Tears down in order: no more bus messages, streaming threads joined (READY), sinks and files
// closed (NULL), queued messages dropped, then the pipeline itself with its sinks and video window.
//
// READY comes first so that no streaming thread is left when the sound sink closes: pulsesink
// (gst-plugins-good 1.22) frees the PulseAudio main loop that all its instances share once the last
// one closes, while a streaming thread that is still plugging decoders after an error asks that
// sink for its caps through the same main loop, and the program aborts in
// pa_threaded_mainloop_lock(). A pipeline going straight to NULL closes its sinks before it stops
// the threads upstream of them.
void GstMediaDevice::releasePipeline()
{
    delete m_busWatcher;
    m_busWatcher = nullptr;
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_READY);
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    }
    if (m_bus) {
        gst_bus_set_flushing(m_bus, TRUE);
        gst_object_unref(m_bus);
        m_bus = nullptr;
    }
    if (m_pipeline) {
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    m_audioSink = nullptr;
    m_videoSink = nullptr;
    m_capabilities = Capabilities();
    m_mode = Mode::NotReady;
    m_lengthMs = -1;
    m_lastPositionMs = 0;
    m_originMs = 0;
    m_seekTargetMs = -1;
    m_atEnd = false;
    m_audioStreamIdle = false;
    m_needsPreroll = false;
    m_noticePending = false;
    m_fileName.clear();
}

bool GstMediaDevice::isOpen() const
{
    return m_pipeline != nullptr;
}

Capabilities GstMediaDevice::capabilities() const
{
    return m_capabilities;
}

void GstMediaDevice::requireOpen() const
{
    if (!m_pipeline)
        throw EMCIDeviceError(QString::fromLatin1(NoDeviceOpen));
}

// The pipeline still reads the file it opened, even once its name is gone; playing that again
// would sound a file that the user can no longer see, so a new play says so instead.
void GstMediaDevice::requireFileUnchanged() const
{
    struct stat info;
    const QByteArray localPath = QFile::encodeName(m_fileName);
    if (::stat(localPath.constData(), &info) != 0 || info.st_dev != m_fileDevice || info.st_ino != m_fileInode)
        throw EMCIDeviceError(QStringLiteral("The file \"%1\" has been deleted or replaced since it was opened.")
                                  .arg(m_fileName));
}

int GstMediaDevice::play()
{
    requireOpen();
    if (m_mode != Mode::Playing) {
        requireFileUnchanged();
        m_lastError = startPlaying();
        if (m_lastError != NoError)
            return m_lastError;
        m_mode = Mode::Playing;
    }
    m_lastError = NoError;
    beginPendingPlay();
    return NoError;
}

int GstMediaDevice::startPlaying()
{
    if (m_needsPreroll) {
        // From READY the pipeline prerolls afresh on its way to PLAYING, from the start.
        const int result = setPipelineState(GST_STATE_PLAYING);
        if (result == NoError)
            m_needsPreroll = false;
        return result;
    }
    qint64 restartAtMs = isAtEnd() ? 0 : -1;
    if (m_audioStreamIdle) {
        renewAudioStream();
        if (restartAtMs < 0)
            restartAtMs = currentPosition();
    }
    if (restartAtMs >= 0 && seekTo(restartAtMs) != NoError) {
        // A stream that cannot seek (a damaged index, a header that lies) starts over from its
        // beginning instead: from READY the pipeline prerolls afresh on its way to PLAYING.
        gst_element_set_state(m_pipeline, GST_STATE_READY);
        m_atEnd = false;
    }
    return setPipelineState(GST_STATE_PLAYING);
}

// pulsesink's clock runs from the moment its stream is connected, corked, during the preroll,
// while nothing is read from that stream; the first play would then write its samples as far
// ahead as the file has been waiting and the sound would start that much later. A stream
// connected right before playing starts at once. The flushing seek that follows prerolls the
// renewed sink again, so picture and sound stay in step on the pipeline clock.
void GstMediaDevice::renewAudioStream()
{
    gst_element_set_state(m_audioSink, GST_STATE_READY);
    gst_element_set_state(m_audioSink, GST_STATE_PAUSED);
    m_audioStreamIdle = false;
}

int GstMediaDevice::pause()
{
    requireOpen();
    m_lastError = NoError;
    if (m_mode != Mode::Playing)
        return NoError;
    m_lastError = setPipelineState(GST_STATE_PAUSED);
    if (m_lastError != NoError)
        return m_lastError;
    m_mode = Mode::Paused;
    finishPendingPlay(Notice::Aborted);
    return NoError;
}

int GstMediaDevice::resume()
{
    requireOpen();
    if (m_mode == Mode::Paused)
        requireFileUnchanged();
    if (m_mode == Mode::Paused && setPipelineState(GST_STATE_PLAYING) == NoError) {
        m_mode = Mode::Playing;
        m_lastError = NoError;
        beginPendingPlay();
        return NoError;
    }
    return play();
}

int GstMediaDevice::stop()
{
    requireOpen();
    m_lastError = NoError;
    if (m_mode != Mode::Playing && m_mode != Mode::Paused)
        return NoError;
    m_lastPositionMs = currentPosition();
    m_lastError = setPipelineState(GST_STATE_PAUSED);
    if (m_lastError != NoError)
        return m_lastError;
    m_mode = Mode::Stopped;
    finishPendingPlay(Notice::Aborted);
    return NoError;
}

int GstMediaDevice::seekToStart()
{
    requireOpen();
    m_lastError = NoError;
    if (m_mode == Mode::Playing || m_mode == Mode::Paused) {
        m_lastError = setPipelineState(GST_STATE_PAUSED);
        if (m_lastError != NoError)
            return m_lastError;
        m_mode = Mode::Stopped;
        finishPendingPlay(Notice::Aborted);
    }
    m_atEnd = false;
    if (m_needsPreroll)
        return NoError; // READY starts from the beginning anyway
    m_lastError = seekTo(0);
    return m_lastError;
}

Mode GstMediaDevice::mode()
{
    requireOpen();
    m_lastError = NoError;
    return m_mode;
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
    if (m_lengthMs < 0) {
        gint64 duration = 0;
        if (!m_needsPreroll && gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) && duration >= 0)
            m_lengthMs = toMilliseconds(duration);
    }
    return qMax<qint64>(m_lengthMs, 0);
}

int GstMediaDevice::lastError() const
{
    return m_lastError;
}

qint64 GstMediaDevice::currentPosition()
{
    if (m_atEnd)
        return length();
    if (m_needsPreroll)
        return 0;
    if (m_seekTargetMs >= 0)
        return m_seekTargetMs;
    gint64 position = 0;
    if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) && position >= 0)
        m_lastPositionMs = qMax<qint64>(toMilliseconds(position) - m_originMs, 0);
    const qint64 lengthMs = length();
    return lengthMs > 0 ? qMin(m_lastPositionMs, lengthMs) : m_lastPositionMs;
}

bool GstMediaDevice::isAtEnd()
{
    const qint64 lengthMs = length();
    return m_atEnd || (lengthMs > 0 && currentPosition() >= lengthMs);
}

int GstMediaDevice::setPipelineState(GstState state)
{
    return gst_element_set_state(m_pipeline, state) == GST_STATE_CHANGE_FAILURE ? StateChangeFailed : NoError;
}

int GstMediaDevice::seekTo(qint64 positionMs)
{
    // The start is the stream's very beginning, whatever time its first frame carries;
    // accurate, so that the sound is not clipped to the picture's key frame.
    const qint64 streamTimeMs = positionMs == 0 ? 0 : m_originMs + positionMs;
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME, flags, streamTimeMs * GST_MSECOND))
        return SeekFailed;
    m_seekTargetMs = positionMs;
    m_atEnd = false;
    return NoError;
}

// Runs on the GUI thread, from the event loop (GstBusWatcher).
void GstMediaDevice::handleBusMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        handlePlaybackError(message);
        break;
    case GST_MESSAGE_EOS:
        handleEndOfStream();
        break;
    case GST_MESSAGE_ASYNC_DONE:
        m_seekTargetMs = -1;
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        m_lengthMs = -1;
        break;
    case GST_MESSAGE_WARNING: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_warning(message, &error, &debug);
        qCInfo(lcMediaDevice) << "warning from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":"
                              << (error ? error->message : "") << "|" << debug;
        g_clear_error(&error);
        g_free(debug);
        break;
    }
    default:
        break;
    }
}

// An error in the middle of playback ends the play; the pipeline waits in READY, so that the next
// play prerolls it again from the start. A second error of the same breakdown is not news.
void GstMediaDevice::handlePlaybackError(GstMessage *message)
{
    if (m_needsPreroll)
        return;
    const bool windowClosed = isVideoWindowClosed(message);
    if (!windowClosed) {
        describeError(message, {}); // logs it
        m_lastError = PlaybackFailed;
    }
    gst_element_set_state(m_pipeline, GST_STATE_READY);
    m_needsPreroll = true;
    m_audioStreamIdle = false;
    m_atEnd = false;
    m_seekTargetMs = -1;
    m_lastPositionMs = 0;
    if (m_mode == Mode::Playing || m_mode == Mode::Paused)
        m_mode = Mode::Stopped;
    finishPendingPlay(windowClosed ? Notice::Aborted : Notice::Failure);
}

// The video sinks report the user closing their window as this error.
bool GstMediaDevice::isVideoWindowClosed(GstMessage *message) const
{
    if (!m_videoSink || GST_MESSAGE_SRC(message) != GST_OBJECT(m_videoSink))
        return false;
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const bool closed = error && g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND);
    g_clear_error(&error);
    return closed;
}

void GstMediaDevice::handleEndOfStream()
{
    if (m_mode != Mode::Playing)
        return;
    setPipelineState(GST_STATE_PAUSED);
    m_mode = Mode::Stopped;
    m_atEnd = true;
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
        if (generation == m_generation && m_pipeline)
            Q_EMIT notified(notice);
    }, Qt::QueuedConnection);
}

} // namespace mci
