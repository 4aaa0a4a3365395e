#pragma once

#include "ControlProtocol.h"
#include "MediaChannel.h"
#include "MediaDevice.h"
#include "MediaHelperProcess.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

namespace mci {

class MediaHelperOutputs;

// The media device that the player's transport bar talks to: it passes every command to the real
// device in a helper process (MediaHelperProcess) and brings its notices back, so that GStreamer's
// parsers and decoders never run in the player. The helper's sound and pictures come back too, on
// channels of their own, which the device hands to the player's outputs (MediaHelperOutputs): they
// play the one and show the other in the program's own video windows, and the helper reaches neither
// the sound server nor the display. The
// player opens the file and hands the helper its descriptor; the helper never learns more of the
// user's files. Every answer brings the device's state along, so that mode() and length() need no
// question to the helper.
//
// When the helper dies, stops answering, or says anything that is not the protocol, the open file is
// lost: an open or a transport command under way throws a message that says so, a position() under
// way answers 0 and leaves the message to fileLost(), and a play under way ends as a failure. The
// next command starts a new helper.
class RemoteMediaDevice : public MediaDevice
{
    Q_OBJECT

public:
    // How long the helper may take to answer an open beyond the open's own deadline: its start,
    // GStreamer's registry, tearing down what did not preroll.
    static constexpr int OpenAnswerSlackMs = ControlProtocol::AnswerMs;

    // The helper's sound and pictures go to outputs, which outlive the device.
    RemoteMediaDevice(const QString &helperProgram, const QStringList &helperArguments, MediaHelperOutputs &outputs,
                      QObject *parent = nullptr);
    // Talks to a service that already runs at the channel's other end, in this process or another;
    // once the channel is lost, no new one comes.
    explicit RemoteMediaDevice(MediaChannel channel, QObject *parent = nullptr);
    // Lets the helper finish its file and end.
    ~RemoteMediaDevice() override;

    // Starts the helper ahead of the first command, if none runs.
    void startHelper();
    // The helper's process id, 0 when none runs (or while bwrap has yet to start it).
    qint64 helperProcessId() const;

    using MediaDevice::open;
    using MediaDevice::prepare;
    void open(const QString &fileName, MediaFile file) override;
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

private:
    struct Reply
    {
        bool failed = false;
        qint64 result = 0;
        QString message;
    };

    void requireOpen() const;
    void requireFileUnchanged() const;
    // What a command sends, made anew for each helper that it goes to.
    using Request = std::function<ControlProtocol::FromPlayer()>;

    int startPlay(const Request &request);
    qint64 command(const Request &request);
    std::optional<Reply> call(const Request &request, int answerMs, const QString &doing);
    Reply answerOf(const std::optional<Reply> &reply);
    void ensureHelper();
    void readMessages();
    bool take(const ControlProtocol::FromHelper &message);
    bool takeHello(const ControlProtocol::Hello &hello);
    bool takeReply(const ControlProtocol::DeviceState &state, const Reply &reply);
    void reportSandboxGaps(const QStringList &notInForce);
    void deliverNotice(const ControlProtocol::PlayEnded &ended);
    void useChannel(MediaChannel channel);
    void helperClosedChannel();
    void serveSound(MediaChannel channel);
    void servePictures(MediaChannel channel);
    void closeChannel();
    void stopHelper(const QString &reason);
    void helperEnded();
    void loseHelper();
    QString during() const;
    QString playing() const;

    MediaHelperProcess m_helper;          // the running helper, or the next one
    ControlProtocol::PlayerEnd m_channel; // to the running helper
    MediaHelperOutputs *m_outputs = nullptr; // play the running helper's sound and show its pictures
    quint64 m_helperStarts = 0;
    QSocketNotifier *m_notifier = nullptr;
    bool m_helloReceived = false;         // from the running helper, which says nothing else before it
    ControlProtocol::DeviceState m_state; // as the helper's last answer left it
    std::optional<Reply> m_reply;         // of the command under way, once it has come
    QString m_fileName;                   // the open file's
    dev_t m_fileDevice = 0;               // and its identity when it was opened
    ino_t m_fileInode = 0;
    quint32 m_openSerial = 0;             // one per open and close; notices of another are dropped
    int m_playsUnderWay = 0;              // plays whose end the helper has yet to report
    QString m_doing;                      // what the command under way does, empty between commands
    QString m_lossReason;                 // why the helper was lost last
    bool m_lossReported = false;          // by the command under way, which threw it
};

} // namespace mci
