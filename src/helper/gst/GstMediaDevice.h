#pragma once

#include "MediaDevice.h"
#include "MediaFile.h"
#include "MediaOutputs.h"
#include "MediaPipeline.h"
#include "PipelineErrors.h"
#include "PreparedPipeline.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <gst/gst.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>

namespace mci {

class GstBusWatcher;

// The media device over GStreamer's playbin, as the media helper runs it for the player. It plays
// the open file's pipeline (MediaPipeline): the open takes over the pipeline prepared ahead for the
// file (PreparedPipeline) when that has prerolled without a picture, builds one otherwise, and waits
// within its deadline for the first frame and sample; the transport keeps the mode it reports apart
// from the pipeline's state; the pipeline's bus messages reach one dispatcher on the device's thread
// (GstBusWatcher), where the errors that stand (PipelineErrors) end the open or the play. The sound
// and the picture go to the sinks of the outputs it was given, which in the helper hand them to the
// player: the device reaches neither a sound server nor a display. Close tears the pipeline down
// completely, so that nothing of an earlier file (messages, notices, descriptors, sinks) outlives it.
class GstMediaDevice : public MediaDevice
{
    Q_OBJECT

public:
    // Codes of the requests; 0 is success.
    enum ErrorCode { NoError = 0, StateChangeFailed = 1, SeekFailed = 2, PlaybackFailed = 3 };

    explicit GstMediaDevice(std::shared_ptr<const MediaOutputs> outputs, QObject *parent = nullptr);
    ~GstMediaDevice() override;

    using MediaDevice::open;
    using MediaDevice::prepare;
    // Reads the file through the descriptor that file holds (or fails with its refusal); fileName is
    // for the messages and the sound server's mixers: the device reads no file by its name.
    void open(const QString &fileName, MediaFile file) override;
    // Prerolls the file for sound in a pipeline of its own while the open one plays on; an open()
    // of the same unchanged file without a picture takes that pipeline over.
    void prepare(const QString &fileName, MediaFile file) override;
    void close() override;
    bool isOpen() const override;
    Capabilities capabilities() const override;

    int play() override;
    int pause() override;
    int resume() override;
    int stop() override;
    int seekToStart() override;

    Mode mode() override;
    qint64 position() override;
    qint64 length() override;
    int lastError() const override;

    int openDeadline() const { return m_openDeadlineMs; }
    void setOpenDeadline(int milliseconds) { m_openDeadlineMs = milliseconds; }

private:
    // What is known of the open file.
    struct OpenFile
    {
        QString name;
        Capabilities capabilities;
        std::optional<qint64> lengthMs; // until the pipeline knows it
        bool startsOverFromReady = false; // no seek takes it back to its start (see open())
    };
    // Where playback stands; back to these values whenever the pipeline starts over.
    struct Playback
    {
        Mode mode = Mode::Stopped;
        std::optional<qint64> seekTargetMs; // a seek still prerolling, reported as the position meanwhile
        qint64 lastPositionMs = 0;
        bool atEnd = false;                 // played to the end; the position equals the length
        bool needsPreroll = false;          // the pipeline waits in READY, after an error or a closed video window
    };
    // The open's wait for the first frame and sample.
    struct Preroll
    {
        bool waiting = false;
        bool stateChangeFailed = false; // the error is on the bus; ASYNC_DONE ends nothing
        QString failure;
        QStringList missingPlugins;
    };

    void requireOpen() const;
    void install(MediaPipeline pipeline);
    bool openPrepared(const QString &fileName, const struct stat &info, QDeadlineTimer deadline);
    QString awaitPreroll(GstStateChangeReturn change, QDeadlineTimer deadline);
    void releasePipeline();

    void processBusMessage(GstMessage *message);
    void processError(GstMessage *message);
    void takeUpErrors();
    void processAsyncDone();
    void processMissingPlugin(GstMessage *message);
    void processEndOfStream();

    int startPlaying();
    int nowPlaying();
    int holdPlayback(Mode mode);
    int setPipelineState(GstState state);
    int seekTo(qint64 positionMs);
    void startOverFromReady();
    qint64 originMs() const;
    qint64 knownLength();
    qint64 currentPosition();
    bool isAtEnd();

    void finishPendingPlay(Notice notice);
    void beginPendingPlay();
    void deliverNotice(Notice notice);

    std::shared_ptr<const MediaOutputs> m_outputs;
    int m_openDeadlineMs = DefaultOpenDeadlineMs;

    MediaPipeline m_pipeline;
    GstBusWatcher *m_busWatcher = nullptr;

    PreparedPipeline m_prepared;
    OpenFile m_file;
    Playback m_playback;
    Preroll m_preroll;
    PipelineErrors m_errors; // on their way to processError
    bool m_noticePending = false; // a play waits for its end to be reported
    int m_lastError = NoError;
    quint64 m_generation = 0;     // one per open; queued notices of another are dropped
};

} // namespace mci
