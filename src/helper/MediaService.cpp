#include "MediaService.h"

#include "EMCIDeviceError.h"
#include "GstMediaDevice.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

namespace mci {

using MediaProtocol::Message;
using MediaProtocol::Request;

MediaService::MediaService(GstMediaDevice &device, int requestFd, int replyFd, DescriptorSocket descriptors,
                           QObject *parent)
    : QObject(parent), m_device(device), m_descriptors(std::move(descriptors))
{
    // Unbuffered: a request is read to its last byte and no further, so that the notifier sees the next one.
    m_requests.open(requestFd, QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_replies.open(replyFd, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_notifier = new QSocketNotifier(requestFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MediaService::serveRequest);
    connect(&m_device, &MediaDevice::notified, this, &MediaService::sendNotice);
}

// The player writes each request in one piece, so the rest of one that has begun is on its way.
void MediaService::serveRequest()
{
    QDataStream in(&m_requests);
    in.setVersion(MediaProtocol::StreamVersion);
    Request request;
    in >> request;
    if (in.status() != QDataStream::Ok) {
        m_notifier->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    run(request, in);
}

void MediaService::run(Request request, QDataStream &in)
{
    QString fileName;
    QString refusal;
    switch (request) {
    case Request::Open:
        in >> fileName >> m_openSerial >> refusal;
        return reply([&] { m_device.open(fileName, receiveFile(fileName, refusal)); return 0; });
    case Request::Prepare:
        in >> fileName >> refusal;
        m_device.prepare(fileName, receiveFile(fileName, refusal));
        return; // answered by nothing: the user's typing never waits for it
    case Request::Close:
        return reply([&] { m_device.close(); return 0; });
    case Request::Play:
        return reply([&] { return m_device.play(); });
    case Request::Pause:
        return reply([&] { return m_device.pause(); });
    case Request::Resume:
        return reply([&] { return m_device.resume(); });
    case Request::Stop:
        return reply([&] { return m_device.stop(); });
    case Request::SeekToStart:
        return reply([&] { return m_device.seekToStart(); });
    case Request::Mode:
        return reply([&] { return qint64(m_device.mode()); });
    case Request::Position:
        return reply([&] { return m_device.position(); });
    case Request::Length:
        return reply([&] { return m_device.length(); });
    }
}

void MediaService::reply(const std::function<qint64()> &command)
{
    try {
        const qint64 result = command();
        send([&](QDataStream &out) { out << Message::Reply << state() << result; });
    } catch (const EMCIDeviceError &error) {
        send([&](QDataStream &out) { out << Message::Failure << state() << error.message(); });
    }
}

// The file that the player opened for the request, sent ahead of it; or why there is none.
MediaFile MediaService::receiveFile(const QString &fileName, const QString &refusal)
{
    if (!refusal.isEmpty())
        return MediaFile::refused(refusal);
    const int descriptor = m_descriptors.receive();
    if (descriptor < 0)
        return MediaFile::refused(QStringLiteral("The file \"%1\" did not reach the media layer: %2.")
                                      .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    return MediaFile::adopt(fileName, descriptor);
}

void MediaService::sendNotice(Notice notice)
{
    send([&](QDataStream &out) { out << Message::Notice << m_openSerial << notice; });
}

void MediaService::send(const std::function<void(QDataStream &)> &write)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(MediaProtocol::StreamVersion);
    write(out);
    m_replies.write(message);
}

MediaProtocol::DeviceState MediaService::state() const
{
    return {m_device.isOpen(), m_device.capabilities(), m_device.lastError()};
}

} // namespace mci
