#pragma once

#include "DescriptorSocket.h"
#include "MediaFile.h"
#include "MediaProtocol.h"

#include <QFile>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace mci {

class GstMediaDevice;

// The media helper's side of its channel to the player: runs every request on the device and answers
// it, and passes the device's notices on. When the player closes the channel (or is gone), the helper
// has nothing left to do and the service quits the event loop.
class MediaService : public QObject
{
    Q_OBJECT

public:
    // Reads requests from requestFd and writes replies to replyFd, both pipes from and to the player,
    // and takes the files that the requests name from descriptors.
    MediaService(GstMediaDevice &device, int requestFd, int replyFd, DescriptorSocket descriptors,
                 QObject *parent = nullptr);

private:
    void serveRequest();
    void run(MediaProtocol::Request request, QDataStream &in);
    void reply(const std::function<qint64()> &command);
    MediaFile receiveFile(const QString &fileName, const QString &refusal);
    void sendNotice(Notice notice);
    void send(const std::function<void(QDataStream &)> &write);
    MediaProtocol::DeviceState state() const;

    GstMediaDevice &m_device;
    DescriptorSocket m_descriptors;
    QFile m_requests;
    QFile m_replies;
    QSocketNotifier *m_notifier;
    quint32 m_openSerial = 0; // of the open file, which its notices carry
};

} // namespace mci
