#include "RemoteMediaDevice.h"

#include "EMCIDeviceError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <cstring>
#include <utility>

namespace mci {

using MediaProtocol::Message;

namespace {

// How long the helper's device waits for a file to become ready to play.
constexpr int OpenDeadlineMs = 10000;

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
    m_helper.setArguments(helperArguments);
    // What GStreamer and the helper log goes where the player's own log goes.
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_helper, &QProcess::readyReadStandardOutput, this, &RemoteMediaDevice::readMessages);
    connect(&m_helper, &QProcess::finished, this, &RemoteMediaDevice::helperEnded);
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
    if (m_helper.state() == QProcess::NotRunning)
        m_helper.start();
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
    const Reply reply = call(requestOf(Request::Open, fileName, m_openSerial), OpenDeadlineMs + OpenAnswerSlackMs,
                             QStringLiteral("opening \"%1\"").arg(fileName));
    if (reply.failed)
        throw EMCIDeviceError(reply.message);
}

// Nothing waits for the helper here: the user is typing.
void RemoteMediaDevice::prepare(const QString &fileName)
{
    send(requestOf(Request::Prepare, fileName));
}

void RemoteMediaDevice::close()
{
    if (!m_state.isOpen)
        return;
    ++m_openSerial;
    m_playsUnderWay = 0;
    try {
        call(requestOf(Request::Close), CommandAnswerMs, QStringLiteral("closing \"%1\"").arg(m_fileName));
    } catch (const EMCIDeviceError &) {
        // A helper that is gone has let go of the file as well.
    }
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
    return Mode(command(Request::Mode));
}

qint64 RemoteMediaDevice::position()
{
    return command(Request::Position);
}

qint64 RemoteMediaDevice::length()
{
    return command(Request::Length);
}

int RemoteMediaDevice::lastError() const
{
    return m_state.lastError;
}

// A command on the open file; without one, no helper is bothered.
qint64 RemoteMediaDevice::command(Request request)
{
    if (!m_state.isOpen)
        throw EMCIDeviceError::noDeviceOpen();
    const Reply reply = call(requestOf(request), CommandAnswerMs, QStringLiteral("playing \"%1\"").arg(m_fileName));
    if (reply.failed)
        throw EMCIDeviceError(reply.message);
    return reply.result;
}

// Sends a request and waits on this thread for its reply, delivering notices that come meanwhile
// through the event loop. A helper that ends or does not answer in time fails the command; one that
// does not answer is killed.
RemoteMediaDevice::Reply RemoteMediaDevice::call(const QByteArray &request, int answerMs, const QString &doing)
{
    send(request);
    m_reply.reset();
    const QDeadlineTimer deadline(answerMs);
    while (!m_reply) {
        if (m_helper.state() == QProcess::NotRunning)
            throw EMCIDeviceError(QStringLiteral("The media layer stopped unexpectedly while %1 (%2).").arg(doing, endOfHelper()));
        if (!m_helper.waitForReadyRead(int(deadline.remainingTime())) && deadline.hasExpired()
            && m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished();
            throw EMCIDeviceError(QStringLiteral("The media layer did not answer within %1 seconds while %2, and was stopped.")
                                      .arg(answerMs / 1000).arg(doing));
        }
    }
    return *std::exchange(m_reply, std::nullopt);
}

void RemoteMediaDevice::send(const QByteArray &request)
{
    // A helper that ended while the program was busy elsewhere is replaced rather than asked.
    if (m_helper.state() == QProcess::Running)
        m_helper.waitForFinished(0);
    startHelper();
    m_helper.write(request);
}

QByteArray RemoteMediaDevice::requestOf(Request request, const QString &fileName, quint32 serial)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(MediaProtocol::StreamVersion);
    out << request;
    if (request == Request::Open)
        out << fileName << serial;
    else if (request == Request::Prepare)
        out << fileName;
    return message;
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
        Q_EMIT fileLost();
    }, Qt::QueuedConnection);
}

// How the helper ended, for the user: a signal by its name, or its exit status.
QString RemoteMediaDevice::endOfHelper() const
{
    if (m_helper.error() == QProcess::FailedToStart)
        return m_helper.errorString();
    // On Unix, QProcess reports the number of the signal that ended a process as its exit code.
    if (m_helper.exitStatus() == QProcess::CrashExit)
        return signalName(m_helper.exitCode());
    return QStringLiteral("exit status %1").arg(m_helper.exitCode());
}

} // namespace mci
