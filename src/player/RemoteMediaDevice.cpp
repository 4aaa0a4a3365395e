#include "RemoteMediaDevice.h"

#include "EMCIDeviceError.h"
#include "MediaHelperOutputs.h"
#include "Overloaded.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mci {

namespace CP = ControlProtocol;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RemoteMediaDevice::RemoteMediaDevice(const QString &helperProgram, const QStringList &helperArguments,
                                     MediaHelperOutputs &outputs, QObject *parent)
    : MediaDevice(parent)
    , m_helper(helperProgram, helperArguments)
    , m_outputs(&outputs)
{
    connect(&m_helper, &MediaHelperProcess::ended, this, &RemoteMediaDevice::helperEnded);
}

RemoteMediaDevice::RemoteMediaDevice(MediaChannel channel, QObject *parent)
    : MediaDevice(parent)
    , m_helper(QString(), QStringList())
{
    useChannel(std::move(channel));
}

RemoteMediaDevice::~RemoteMediaDevice()
{
    disconnect(&m_helper, nullptr, this, nullptr);
    // The end of its channel ends the helper; one that does not end is killed.
    closeChannel();
    if (m_helper.isRunning())
        m_helper.end();
    if (m_outputs)
        m_outputs->stop();
}

void RemoteMediaDevice::startHelper()
{
    if (!m_helper.canStart())
        return;
    MediaHelperProcess::Channels channels = m_helper.openChannels();
    useChannel(std::move(channels.control));
    ++m_helperStarts;
    m_helper.start();
    servePictures(std::move(channels.pictures));
    // The helper opens no stream before its first preroll, so the sound output (its module and the
    // connection to the server) comes after its start.
    serveSound(std::move(channels.sound));
}

// A helper that breaks the sound channel's rules is stopped as one that breaks the protocol; the
// output tells it on its own thread, and a later helper has an output of its own.
void RemoteMediaDevice::serveSound(MediaChannel channel)
{
    const quint64 helperStart = m_helperStarts;
    m_outputs->serveSound(std::move(channel), [this, helperStart](const QString &what) {
        QMetaObject::invokeMethod(this, [this, helperStart, what] {
            if (helperStart == m_helperStarts)
                stopHelper(QStringLiteral("The media layer sent sound that the player does not accept (%1), "
                                          "and was stopped.").arg(what));
        }, Qt::QueuedConnection);
    });
}

// The helper's windows go with it; a later helper has windows of its own.
void RemoteMediaDevice::servePictures(MediaChannel channel)
{
    const quint64 helperStart = m_helperStarts;
    m_outputs->servePictures(std::move(channel), [this, helperStart](const QString &what) {
        if (helperStart == m_helperStarts)
            stopHelper(QStringLiteral("The media layer sent a picture that the player does not accept (%1), "
                                      "and was stopped.").arg(what));
    });
}

void RemoteMediaDevice::useChannel(MediaChannel channel)
{
    closeChannel();
    m_channel = CP::PlayerEnd(std::move(channel));
    m_helloReceived = false;
    if (!m_channel.isValid())
        return;
    m_notifier = new QSocketNotifier(m_channel.socket(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RemoteMediaDevice::readMessages);
    m_channel.send(CP::Hello());
}

qint64 RemoteMediaDevice::helperProcessId() const
{
    return m_helper.processId();
}

void RemoteMediaDevice::open(const QString &fileName, MediaFile file)
{
    // The helper closes the open file first; its notices are dropped from here on.
    m_state = {};
    m_fileName = fileName;
    m_fileDevice = file.info().st_dev;
    m_fileInode = file.info().st_ino;
    if (m_outputs)
        m_outputs->setFileName(fileName);
    ++m_openSerial;
    m_playsUnderWay = 0;
    const Request request = [&] {
        return CP::Open{m_openSerial, fileName, file.refusal(), UniqueFd::duplicate(file.descriptor())};
    };
    answerOf(call(request, DefaultOpenDeadlineMs + OpenAnswerSlackMs, QStringLiteral("opening \"%1\"").arg(fileName)));
}

// Nothing waits for the helper here: the user is typing. A prepare that cannot go at once is
// dropped, as it is only a head start.
void RemoteMediaDevice::prepare(const QString &fileName, MediaFile file)
{
    ensureHelper();
    m_channel.send(CP::Prepare{fileName, file.refusal(), file.takeDescriptor()});
}

void RemoteMediaDevice::close()
{
    if (!m_state.isOpen)
        return;
    ++m_openSerial;
    m_playsUnderWay = 0;
    // A helper that is gone has let go of the file as well.
    call([] { return CP::Close(); }, CP::AnswerMs, QStringLiteral("closing \"%1\"").arg(m_fileName));
    m_state = {};
}

bool RemoteMediaDevice::isOpen() const
{
    return m_state.isOpen;
}

Capabilities RemoteMediaDevice::capabilities() const
{
    return m_state.capabilities;
}

int RemoteMediaDevice::play()
{
    return startPlay([] { return CP::Play(); });
}

int RemoteMediaDevice::pause()
{
    return int(command([] { return CP::Pause(); }));
}

int RemoteMediaDevice::resume()
{
    return startPlay([] { return CP::Resume(); });
}

int RemoteMediaDevice::stop()
{
    return int(command([] { return CP::Stop(); }));
}

int RemoteMediaDevice::seekToStart()
{
    return int(command([] { return CP::SeekToStart(); }));
}

Mode RemoteMediaDevice::mode()
{
    requireOpen();
    m_state.lastError = 0;
    return m_state.mode;
}

// Asked from the desktop's media controls too, where no error box would be shown: a helper that is
// gone answers 0.
qint64 RemoteMediaDevice::position()
{
    requireOpen();
    const std::optional<Reply> reply = call([] { return CP::Position(); }, CP::AnswerMs, playing());
    if (!reply)
        return 0;
    if (reply->failed)
        throw EMCIDeviceError(reply->message);
    return reply->result;
}

qint64 RemoteMediaDevice::length()
{
    requireOpen();
    m_state.lastError = 0;
    return m_state.lengthMs;
}

int RemoteMediaDevice::lastError() const
{
    return m_state.lastError;
}

void RemoteMediaDevice::requireOpen() const
{
    if (!m_state.isOpen)
        throw EMCIDeviceError::noDeviceOpen();
}

// The helper plays on the file it was given, even once its name is gone; playing that again would
// play what the user can no longer see.
void RemoteMediaDevice::requireFileUnchanged() const
{
    struct stat info;
    const QByteArray localPath = QFile::encodeName(m_fileName);
    if (::stat(localPath.constData(), &info) != 0 || info.st_dev != m_fileDevice || info.st_ino != m_fileInode)
        throw EMCIDeviceError(QStringLiteral("The file \"%1\" has been deleted or replaced since it was opened.")
                                  .arg(m_fileName));
}

// Play or Resume: a play whose end the helper will report, of the file the user still sees.
int RemoteMediaDevice::startPlay(const Request &request)
{
    requireOpen();
    if (m_state.mode != Mode::Playing)
        requireFileUnchanged();
    const int result = int(command(request));
    if (result == 0)
        ++m_playsUnderWay;
    return result;
}

// A transport command on the open file; without one, no helper is bothered.
qint64 RemoteMediaDevice::command(const Request &request)
{
    requireOpen();
    return answerOf(call(request, CP::AnswerMs, playing())).result;
}

// The reply of a command whose caller shows what went wrong: the error it threw, or the helper's loss.
RemoteMediaDevice::Reply RemoteMediaDevice::answerOf(const std::optional<Reply> &reply)
{
    if (!reply) {
        m_lossReported = true;
        throw EMCIDeviceError(m_lossReason);
    }
    if (reply->failed)
        throw EMCIDeviceError(reply->message);
    return *reply;
}

// Sends a request, with its descriptor if it has one, and waits on this thread for its reply,
// delivering notices that come meanwhile through the event loop. Without a reply the helper is gone:
// it ended, did not answer in time, or broke the protocol; m_lossReason says which.
std::optional<RemoteMediaDevice::Reply> RemoteMediaDevice::call(const Request &request, int answerMs,
                                                                const QString &doing)
{
    ensureHelper();
    m_reply.reset();
    m_doing = doing;
    const QDeadlineTimer deadline(answerMs);
    if (m_channel.isValid() && !m_channel.send(request(), answerMs)) {
        const int error = errno;
        if (error == EAGAIN)
            stopHelper(QStringLiteral("The media layer took no request within %1 seconds while %2, and was stopped.")
                           .arg(answerMs / 1000).arg(doing));
        else if (error != EPIPE && error != ECONNRESET)
            stopHelper(QStringLiteral("The request could not be sent to the media layer while %1: %2.")
                           .arg(doing, systemError(error)));
    }
    quint64 helperStart = m_helperStarts;
    while (!m_reply && m_channel.isValid()) {
        if (!m_channel.waitUntilReadable(int(deadline.remainingTime())) && deadline.hasExpired()) {
            stopHelper(QStringLiteral("The media layer did not answer within %1 seconds while %2, and was stopped.")
                           .arg(answerMs / 1000).arg(doing));
            break;
        }
        readMessages();
        // A helper that the kernel's refusal of its namespaces replaced before it could answer.
        if (m_helperStarts != helperStart && m_channel.isValid()) {
            helperStart = m_helperStarts;
            m_channel.send(request(), answerMs);
        }
    }
    m_doing.clear();
    return std::exchange(m_reply, std::nullopt);
}

// A helper that ended while the program was busy elsewhere is replaced rather than asked.
void RemoteMediaDevice::ensureHelper()
{
    m_helper.checkEnded();
    startHelper();
}

// Takes every message that has come. Runs from the event loop and from inside call()'s wait.
void RemoteMediaDevice::readMessages()
{
    const auto notUnderstood = [this] {
        stopHelper(QStringLiteral("The media layer sent a message that the player does not understand, "
                                  "and was stopped."));
        return false;
    };
    while (m_channel.isValid()) {
        const bool more = std::visit(Overloaded{
            [&](CP::FromHelper &&message) { return take(message) || notUnderstood(); },
            [](NothingYet) { return false; },
            [this](ChannelClosed) {
                helperClosedChannel();
                return false;
            },
            // The helper has no files to give, among what it may not say.
            [&](const ChannelBroken &) { return notUnderstood(); },
        }, m_channel.receive());
        if (!more)
            return;
    }
}

// False for a message that the helper may not send now: anything before its Hello.
bool RemoteMediaDevice::take(const CP::FromHelper &message)
{
    if (!m_helloReceived && !std::holds_alternative<CP::Hello>(message))
        return false;
    return std::visit(Overloaded{
        [this](const CP::Hello &hello) { return takeHello(hello); },
        [this](const CP::SandboxGaps &gaps) {
            reportSandboxGaps(gaps.notInForce);
            return true;
        },
        [this](const CP::PlayEnded &ended) {
            deliverNotice(ended);
            return true;
        },
        [this](const CP::Done &done) { return takeReply(done.state, Reply{false, done.result, QString()}); },
        [this](const CP::Failed &failed) { return takeReply(failed.state, Reply{true, 0, failed.message}); },
    }, message);
}

bool RemoteMediaDevice::takeHello(const CP::Hello &hello)
{
    if (m_helloReceived)
        return false;
    if (hello.version != CP::Version) {
        stopHelper(QStringLiteral("The media layer belongs to another version of the program "
                                  "(protocol %1, the player's %2): restart the player.")
                       .arg(hello.version).arg(CP::Version));
        return true;
    }
    m_helloReceived = true;
    return true;
}

// False for a reply that no command under way asked for.
bool RemoteMediaDevice::takeReply(const CP::DeviceState &state, const Reply &reply)
{
    if (m_doing.isEmpty() || m_reply)
        return false;
    m_state = state;
    m_reply = reply;
    return true;
}

// Said once a run: every helper runs on the same kernel. The sandbox's own log category tells more.
// The helper's own gaps come with the namespaces' when a helper that the player started runs without
// them.
void RemoteMediaDevice::reportSandboxGaps(const QStringList &helpersGaps)
{
    static bool reported = false;
    QStringList notInForce = helpersGaps;
    notInForce.append(m_helper.namespaceGaps());
    notInForce.removeAll(QString());
    if (reported || notInForce.isEmpty())
        return;
    reported = true;
    qWarning("The media layer's sandbox is not wholly in force on this system: %s. "
             "QT_LOGGING_RULES=zamrel.sandbox=true tells why.", qPrintable(notInForce.join(QStringLiteral(", "))));
}

void RemoteMediaDevice::deliverNotice(const CP::PlayEnded &ended)
{
    if (ended.serial != m_openSerial)
        return;
    m_state = ended.state;
    m_playsUnderWay = qMax(0, m_playsUnderWay - 1);
    QMetaObject::invokeMethod(this, [this, serial = ended.serial, notice = ended.notice] {
        if (serial == m_openSerial && m_state.isOpen)
            Q_EMIT notified(notice);
    }, Qt::QueuedConnection);
}

// The helper's end of the channel closes when it ends; one that lives on without it is of no use.
void RemoteMediaDevice::helperClosedChannel()
{
    closeChannel();
    if (!m_helper.isRunning()) {
        m_lossReason = QStringLiteral("The media layer stopped unexpectedly while %1.").arg(during());
        return loseHelper();
    }
    m_helper.end();
}

// This may run from the notifier's own signal, which the notifier must outlive.
void RemoteMediaDevice::closeChannel()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        std::exchange(m_notifier, nullptr)->deleteLater();
    }
    m_channel.close();
}

void RemoteMediaDevice::stopHelper(const QString &reason)
{
    closeChannel();
    if (m_helper.isRunning())
        m_helper.kill();
    else
        loseHelper();
    m_lossReason = reason;
}

// The helper has ended, whether a command waited for it or not: the open file is gone with it.
void RemoteMediaDevice::helperEnded()
{
    // bwrap's failure before the helper said anything: the kernel refused the namespaces.
    if (!m_helloReceived && m_helper.bwrapFailed()) {
        m_helper.startWithoutNamespaces();
        closeChannel();
        return startHelper();
    }
    m_lossReason = m_helper.endWhile(during());
    loseHelper();
}

// The open file is gone with the helper; a play under way ends as a failure.
void RemoteMediaDevice::loseHelper()
{
    m_lossReported = false;
    closeChannel();
    const bool hadFile = m_state.isOpen;
    const bool playUnderWay = m_playsUnderWay > 0;
    m_state = {};
    m_playsUnderWay = 0;
    const quint32 serial = ++m_openSerial;
    if (!hadFile)
        return;
    QMetaObject::invokeMethod(this, [this, serial, playUnderWay] {
        if (serial != m_openSerial)
            return;
        if (playUnderWay)
            Q_EMIT notified(Notice::Failure);
        Q_EMIT fileLost(m_lossReported ? QString() : m_lossReason);
    }, Qt::QueuedConnection);
}

// What the player was at when the helper was lost: the command under way, or the open file.
QString RemoteMediaDevice::during() const
{
    return m_doing.isEmpty() ? QStringLiteral("\"%1\" was open").arg(m_fileName) : m_doing;
}

QString RemoteMediaDevice::playing() const
{
    return QStringLiteral("playing \"%1\"").arg(m_fileName);
}

} // namespace mci
