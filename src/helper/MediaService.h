#pragma once

#include "ControlProtocol.h"
#include "MediaChannel.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace mci {

// The media helper's side of its channel to the player: runs every request on the device and answers
// it, and passes the device's notices on. A record that is no request of this version is answered
// with a failure. When the player closes the channel (or is gone), the helper has nothing left to do
// and the service says so with finished().
class MediaService : public QObject
{
    Q_OBJECT

public:
    // notInForce: what of the helper's sandbox the running kernel left out, which the player
    // is told along with the Hello.
    MediaService(MediaDevice &device, MediaChannel channel, const QStringList &notInForce = QStringList(),
                 QObject *parent = nullptr);

Q_SIGNALS:
    void finished();

private:
    void serveRequests();
    void serve(ControlProtocol::FromPlayer request);
    void reply(const std::function<qint64()> &command);
    void fail(const QString &message);
    void sendNotice(Notice notice);
    void send(ControlProtocol::FromHelper message);
    void finish();
    ControlProtocol::DeviceState state() const;

    MediaDevice &m_device;
    ControlProtocol::HelperEnd m_channel;
    QSocketNotifier *m_notifier;
    quint32 m_openSerial = 0; // of the open file, which its notices carry
};

} // namespace mci
