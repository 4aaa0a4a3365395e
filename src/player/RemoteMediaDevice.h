#pragma once

#include "DescriptorSocket.h"
#include "MediaDevice.h"
#include "MediaProtocol.h"

#include <QProcess>
#include <QStringList>

#include <optional>

namespace mci {

// The media device that the player's transport bar talks to: it passes every command to the real
// device in a helper process (zamrel-media-helper) and brings its notices back, so that GStreamer's
// parsers and decoders never run in the player. When the helper dies or stops answering, the open file
// is lost: an open or a transport command under way throws a message that says so, a query under way
// (mode, position, length) answers as if nothing were open and leaves the message to fileLost(), and a
// play under way ends as a failure. The next command starts a new helper.
class RemoteMediaDevice : public MediaDevice
{
    Q_OBJECT

public:
    // How long the helper may take to answer an open beyond the open's own deadline: its start,
    // GStreamer's registry, tearing down what did not preroll.
    static constexpr int OpenAnswerSlackMs = 10000;
    // How long it may take to answer any other command.
    static constexpr int CommandAnswerMs = 10000;

    RemoteMediaDevice(const QString &helperProgram, const QStringList &helperArguments, QObject *parent = nullptr);
    // Lets the helper finish its file and end.
    ~RemoteMediaDevice() override;

    // The helper where the player is installed, beside the program (ZAMREL_MEDIA_HELPER, relative
    // to the executable's folder).
    static QString installedHelper();

    // Starts the helper ahead of the first command, if none runs.
    void startHelper();
    // The helper's process id, 0 when none runs.
    qint64 helperProcessId() const;

    void open(const QString &fileName) override;
    void prepare(const QString &fileName) override;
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
    using Request = MediaProtocol::Request;

    // How often an open that waits to hand its file over lets the helper's requests go out.
    static constexpr int HandOverStepMs = 5;

    struct Reply
    {
        bool failed = false;
        qint64 result = 0;
        QString message;
    };

    qint64 command(Request request);
    qint64 query(Request request, qint64 withoutHelper);
    std::optional<Reply> call(const QByteArray &request, int answerMs, const QString &doing);
    Reply answerOf(const std::optional<Reply> &reply);
    void send(const QByteArray &request);
    void ensureHelper();
    static QByteArray requestOf(Request request);
    QByteArray fileRequestOf(Request request, const QString &fileName, quint32 serial = 0);
    bool handOver(int descriptor, bool waiting);
    void readMessages();
    void deliverNotice(quint32 serial, Notice notice);
    void helperEnded();
    QString endOfHelper() const;
    QString playing() const;

    QProcess m_helper;
    QStringList m_helperArguments;
    DescriptorSocket m_descriptors;       // to the running helper
    MediaProtocol::DeviceState m_state;   // as the helper's last reply left it
    std::optional<Reply> m_reply;         // of the command under way, once it has come
    QString m_fileName;                   // the open file's
    quint32 m_openSerial = 0;             // one per open and close; notices of another are dropped
    int m_playsUnderWay = 0;              // plays whose end the helper has yet to report
    QString m_doing;                      // what the command under way does, for the messages
    QString m_lossReason;                 // why the helper was lost last
    bool m_lossReported = false;          // by the command under way, which threw it
};

} // namespace mci
