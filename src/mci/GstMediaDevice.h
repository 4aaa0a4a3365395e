#pragma once

#include "MediaDevice.h"
#include "MediaOutputs.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <gst/gst.h>
#include <sys/types.h>

#include <memory>

namespace mci {

class GstBusWatcher;

// The media device over GStreamer's playbin: the file's sound and picture (if any) go to the outputs
// it was given, on the desktop the sound server and a video sink that opens its own top-level window.
// A new pipeline is built for every open and torn down completely on close, so that nothing of
// an earlier file (messages, notices, descriptors, windows) outlives it.
class GstMediaDevice : public MediaDevice
{
    Q_OBJECT

public:
    // Codes of the requests; 0 is success.
    enum ErrorCode { NoError = 0, StateChangeFailed = 1, SeekFailed = 2, PlaybackFailed = 3 };

    // How long open() waits by default for the file to become ready to play.
    static constexpr int DefaultOpenDeadlineMs = 10000;

    explicit GstMediaDevice(std::shared_ptr<const MediaOutputs> outputs, QObject *parent = nullptr);
    ~GstMediaDevice() override;

    void open(const QString &fileName) override;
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
    void requireOpen() const;
    void requireFileUnchanged() const;
    void createPipeline(const QByteArray &localPath);
    QString prerollBefore(QDeadlineTimer deadline);
    QString describeError(GstMessage *message, const QStringList &missingPlugins) const;
    void releasePipeline();

    void handleBusMessage(GstMessage *message);
    void handlePlaybackError(GstMessage *message);
    void handleEndOfStream();
    bool isVideoWindowClosed(GstMessage *message) const;

    int startPlaying();
    int setPipelineState(GstState state);
    int seekTo(qint64 positionMs);
    void renewAudioStream();
    qint64 currentPosition();
    bool isAtEnd();

    void finishPendingPlay(Notice notice);
    void beginPendingPlay();
    void deliverNotice(Notice notice);

    GstElement *m_pipeline = nullptr;
    GstElement *m_audioSink = nullptr; // owned by m_pipeline
    GstElement *m_videoSink = nullptr; // owned by m_pipeline
    GstBus *m_bus = nullptr;
    GstBusWatcher *m_busWatcher = nullptr;

    Capabilities m_capabilities;
    Mode m_mode = Mode::NotReady;
    qint64 m_lengthMs = -1;       // -1 until known
    qint64 m_lastPositionMs = 0;
    qint64 m_originMs = 0;        // the stream's own time at its start (MPEG streams rarely start at 0)
    qint64 m_seekTargetMs = -1;   // a seek still prerolling, reported as the position meanwhile
    bool m_atEnd = false;         // played to the end; the position equals the length
    bool m_audioStreamIdle = false;
    bool m_needsPreroll = false;  // pipeline back in READY after an error or a closed video window
    bool m_noticePending = false;
    int m_lastError = NoError;
    quint64 m_generation = 0;
    int m_openDeadlineMs = DefaultOpenDeadlineMs;     // one per open; queued notices of another are dropped
    std::shared_ptr<const MediaOutputs> m_outputs;
    QString m_fileName;           // the open file, and its identity when it was opened
    dev_t m_fileDevice = 0;
    ino_t m_fileInode = 0;
};

} // namespace mci
