#include "RemoteMediaDevice.h"

#include "EMCIDeviceError.h"
#include "MediaFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mci {

using MediaProtocol::Message;

namespace {

// "SIGABRT", as a user would look it up.
QString signalName(int signal)
{
    const char *abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation) : QStringLiteral("signal %1").arg(signal);
}

} // namespace

RemoteMediaDevice::RemoteMediaDevice(const QString &helperProgram, const QStringList &helperArguments, QObject *parent)
    : MediaDevice(parent)
{
    m_helper.setProgram(helperProgram);
    m_helperArguments = helperArguments;
    // What GStreamer and the helper log goes where the player's own log goes.
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_helper, &QProcess::readyReadStandardOutput, this, &RemoteMediaDevice::readMessages);
    connect(&m_helper, &QProcess::finished, this, &RemoteMediaDevice::helperEnded);
    connect(&m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperEnded();
    });
}

RemoteMediaDevice::~RemoteMediaDevice()
{
    if (m_helper.state() == QProcess::NotRunning)
        return;
    disconnect(&m_helper, nullptr, this, nullptr);
    // The end of its requests ends the helper; one that does not end is killed by QProcess.
    m_helper.closeWriteChannel();
    m_helper.waitForFinished(CommandAnswerMs);
}

QString RemoteMediaDevice::installedHelper()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" ZAMREL_MEDIA_HELPER);
}

void RemoteMediaDevice::startHelper()
{
    if (m_helper.state() != QProcess::NotRunning)
        return;
    auto [ours, helpers] = DescriptorSocket::makePair();
    m_descriptors = std::move(ours);
    m_helper.setArguments(QStringList(m_helperArguments)
                          << QStringLiteral("--descriptors=%1").arg(helpers.socket()));
    m_helper.start();
    // The helper's end closes here once the helper has it.
}

qint64 RemoteMediaDevice::helperProcessId() const
{
    return m_helper.processId();
}

void RemoteMediaDevice::open(const QString &fileName)
{
    // The helper closes the open file first; its notices are dropped from here on.
    m_state = {};
    m_fileName = fileName;
    ++m_openSerial;
    m_playsUnderWay = 0;
    answerOf(call(fileRequestOf(Request::Open, fileName, m_openSerial), DefaultOpenDeadlineMs + OpenAnswerSlackMs,
                  QStringLiteral("opening \"%1\"").arg(fileName)));
}

// Nothing waits for the helper here: the user is typing.
void RemoteMediaDevice::prepare(const QString &fileName)
{
    send(fileRequestOf(Request::Prepare, fileName));
}

void RemoteMediaDevice::close()
{
    if (!m_state.isOpen)
        return;
    ++m_openSerial;
    m_playsUnderWay = 0;
    // A helper that is gone has let go of the file as well.
    call(requestOf(Request::Close), CommandAnswerMs, QStringLiteral("closing \"%1\"").arg(m_fileName));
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
    const int result = int(command(Request::Play));
    if (result == 0)
        ++m_playsUnderWay;
    return result;
}

int RemoteMediaDevice::pause()
{
    return int(command(Request::Pause));
}

int RemoteMediaDevice::resume()
{
    const int result = int(command(Request::Resume));
    if (result == 0)
        ++m_playsUnderWay;
    return result;
}

int RemoteMediaDevice::stop()
{
    return int(command(Request::Stop));
}

int RemoteMediaDevice::seekToStart()
{
    return int(command(Request::SeekToStart));
}

Mode RemoteMediaDevice::mode()
{
    return Mode(query(Request::Mode, qint64(Mode::NotReady)));
}

qint64 RemoteMediaDevice::position()
{
    return query(Request::Position, 0);
}

qint64 RemoteMediaDevice::length()
{
    return query(Request::Length, 0);
}

int RemoteMediaDevice::lastError() const
{
    return m_state.lastError;
}

// A transport command on the open file; without one, no helper is bothered.
qint64 RemoteMediaDevice::command(Request request)
{
    if (!m_state.isOpen)
        throw EMCIDeviceError::noDeviceOpen();
    return answerOf(call(requestOf(request), CommandAnswerMs, playing())).result;
}

// A question about the open file. These are asked from notices and the desktop's media controls too,
// where no error box would be shown: a helper that is gone answers withoutHelper.
qint64 RemoteMediaDevice::query(Request request, qint64 withoutHelper)
{
    if (!m_state.isOpen)
        throw EMCIDeviceError::noDeviceOpen();
    const std::optional<Reply> reply = call(requestOf(request), CommandAnswerMs, playing());
    if (!reply)
        return withoutHelper;
    if (reply->failed)
        throw EMCIDeviceError(reply->message);
    return reply->result;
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

// Sends a request and waits on this thread for its reply, delivering notices that come meanwhile
// through the event loop. Without a reply the helper is gone: it ended, or did not answer in time and
// was killed; m_lossReason says which.
std::optional<RemoteMediaDevice::Reply> RemoteMediaDevice::call(const QByteArray &request, int answerMs,
                                                                const QString &doing)
{
    send(request);
    m_reply.reset();
    m_doing = doing;
    const QDeadlineTimer deadline(answerMs);
    while (!m_reply && m_helper.state() != QProcess::NotRunning) {
        if (!m_helper.waitForReadyRead(int(deadline.remainingTime())) && deadline.hasExpired()
            && m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished();
            m_lossReason = QStringLiteral("The media layer did not answer within %1 seconds while %2, and was stopped.")
                               .arg(answerMs / 1000).arg(doing);
        }
    }
    m_doing.clear();
    return std::exchange(m_reply, std::nullopt);
}

void RemoteMediaDevice::send(const QByteArray &request)
{
    ensureHelper();
    m_helper.write(request);
}

// A helper that ended while the program was busy elsewhere is replaced rather than asked.
void RemoteMediaDevice::ensureHelper()
{
    if (m_helper.state() == QProcess::Running)
        m_helper.waitForFinished(0);
    startHelper();
}

QByteArray RemoteMediaDevice::requestOf(Request request)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(MediaProtocol::StreamVersion);
    out << request;
    return message;
}

// Open and Prepare: the file, opened here, goes to the running helper ahead of the request that names
// it; a file that cannot be opened or sent goes as the reason, which the helper's open throws.
QByteArray RemoteMediaDevice::fileRequestOf(Request request, const QString &fileName, quint32 serial)
{
    ensureHelper();
    const MediaFile file = MediaFile::open(fileName);
    QString refusal = file.refusal();
    if (file.isOpen() && !handOver(file.descriptor(), request == Request::Open))
        refusal = QStringLiteral("The file \"%1\" cannot be handed to the media layer: %2.")
                      .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray message = requestOf(request);
    QDataStream out(&message, QIODevice::WriteOnly | QIODevice::Append);
    out.setVersion(MediaProtocol::StreamVersion);
    out << fileName;
    if (request == Request::Open)
        out << serial;
    out << refusal;
    return message;
}

// Sends descriptor to the helper. A prepare does not wait: what cannot go at once is dropped, as a
// prepare is only a head start. An open waits while the helper catches up with the prepares before
// it (typed quickly, or while it was busy), whose requests keep going out meanwhile.
bool RemoteMediaDevice::handOver(int descriptor, bool waiting)
{
    const QDeadlineTimer deadline(CommandAnswerMs);
    while (!m_descriptors.send(descriptor)) {
        const int error = errno;
        if (!waiting || error != EAGAIN || deadline.hasExpired() || m_helper.state() != QProcess::Running) {
            errno = error; // the reason for the user
            return false;
        }
        m_helper.waitForBytesWritten(0);
        m_descriptors.waitUntilWritable(HandOverStepMs);
    }
    return true;
}

// Takes every whole message that has come; the rest waits for more. Runs from the event loop and
// from inside call()'s wait.
void RemoteMediaDevice::readMessages()
{
    QDataStream in(&m_helper);
    in.setVersion(MediaProtocol::StreamVersion);
    for (;;) {
        in.startTransaction();
        Message kind;
        MediaProtocol::DeviceState state;
        Reply reply;
        quint32 serial = 0;
        Notice notice = Notice::Failure;
        in >> kind;
        switch (kind) {
        case Message::Reply:
            in >> state >> reply.result;
            break;
        case Message::Failure:
            reply.failed = true;
            in >> state >> reply.message;
            break;
        case Message::Notice:
            in >> serial >> notice;
            break;
        default:
            if (!in.commitTransaction())
                return;
            m_helper.kill(); // not the helper speaking
            return;
        }
        if (!in.commitTransaction())
            return;
        if (kind == Message::Notice) {
            deliverNotice(serial, notice);
        } else {
            m_state = state;
            m_reply = reply;
        }
    }
}

void RemoteMediaDevice::deliverNotice(quint32 serial, Notice notice)
{
    if (serial != m_openSerial)
        return;
    m_playsUnderWay = qMax(0, m_playsUnderWay - 1);
    QMetaObject::invokeMethod(this, [this, serial, notice] {
        if (serial == m_openSerial && m_state.isOpen)
            Q_EMIT notified(notice);
    }, Qt::QueuedConnection);
}

// The helper has ended, whether a command waited for it or not: the open file is gone with it.
void RemoteMediaDevice::helperEnded()
{
    if (m_helper.error() == QProcess::FailedToStart)
        m_lossReason = QStringLiteral("The media layer (%1) cannot be started: %2.").arg(m_helper.program(), m_helper.errorString());
    else if (m_doing.isEmpty())
        m_lossReason = QStringLiteral("The media layer stopped unexpectedly while \"%1\" was open (%2).").arg(m_fileName, endOfHelper());
    else
        m_lossReason = QStringLiteral("The media layer stopped unexpectedly while %1 (%2).").arg(m_doing, endOfHelper());
    m_lossReported = false;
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

// How the helper ended, for the user: a signal by its name, or its exit status.
QString RemoteMediaDevice::endOfHelper() const
{
    // On Unix, QProcess reports the number of the signal that ended a process as its exit code.
    if (m_helper.exitStatus() == QProcess::CrashExit)
        return signalName(m_helper.exitCode());
    return QStringLiteral("exit status %1").arg(m_helper.exitCode());
}

QString RemoteMediaDevice::playing() const
{
    return QStringLiteral("playing \"%1\"").arg(m_fileName);
}

} // namespace mci
