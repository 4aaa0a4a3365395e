#pragma once

#include "Picture.h"
#include "PictureStreamProtocol.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace mci {

// The picture output's streams and windows: silent unless Qt's logging rules turn it on.
Q_DECLARE_LOGGING_CATEGORY(lcPicture)

// The player's end of the helper's picture channel, on a thread of the picture output's own, so that
// a stream that the helper opens gets its ring at once even while the player's window waits for the
// helper's answer to an open. It takes the streams that the helper's video sink opens, makes each a
// ring (and a new one whenever the stream's pictures change size), and passes every picture on once it
// has checked every figure of it: the size of the stream's pictures, and the slot of each, which the
// stream's figures then fill. A figure that cannot be is the helper's violation: every stream ends,
// and the channel is served no longer.
class PictureReceiver : public QObject
{
public:
    // Told on the receiver's thread.
    struct Handlers
    {
        std::function<void(quint64 stream, const QSize &displaySize)> opened;
        // The stream's pictures have a new size, in the same window.
        std::function<void(quint64 stream, const QSize &displaySize)> resized;
        // The stream's pictures stand so from now on.
        std::function<void(quint64 stream, PictureStreamProtocol::PictureOrientation orientation)> turned;
        std::function<void(quint64 stream, const Picture &picture)> pictureArrived;
        std::function<void(quint64 stream)> ended;
        std::function<void(const QString &what)> violated;
    };

    PictureReceiver(MediaChannel channel, Handlers handlers);
    ~PictureReceiver() override;

    // Starts serving the channel; on the receiver's thread, like everything below.
    void start();
    // The window no longer reads the slot of the stream's ring, which the helper may write again.
    void release(quint64 stream, const std::shared_ptr<const PictureRing> &ring, quint32 slot);
    // The user closed the stream's window.
    void tellWindowClosed(quint64 stream);

private:
    struct Stream
    {
        PictureStreamProtocol::PlayerEnd channel;
        QSocketNotifier *notifier = nullptr;
        std::shared_ptr<const PictureRing> ring;
        quint32 width = 0;
        quint32 height = 0;
        std::vector<bool> held; // the slots that the player reads
    };

    // What the helper says of a stream's pictures, as it opens the stream or resizes it.
    struct PictureSize
    {
        quint32 width;
        quint32 height;
        quint32 displayWidth;
        quint32 displayHeight;
    };

    void takeStreams();
    void takeStream(PictureStreamProtocol::FromHelper &&request);
    void openStream(PictureStreamProtocol::PictureStreamOpen &open);
    bool resize(quint64 id, Stream &stream, const PictureStreamProtocol::PictureStreamResize &resize);
    static bool isPossible(const PictureSize &size);
    static QString describe(const PictureSize &size);
    static bool giveRing(Stream &stream, const PictureSize &size);
    void takePictures(quint64 id);
    bool take(quint64 id, Stream &stream, const PictureStreamProtocol::FromHelper &request);
    bool show(quint64 id, Stream &stream, const PictureStreamProtocol::PictureShow &show);
    void endStream(quint64 id);
    void violate(const QString &what);

    PictureStreamProtocol::PlayerEnd m_channel;
    QSocketNotifier *m_notifier = nullptr;
    Handlers m_handlers;
    std::map<quint64, Stream> m_streams;
    quint64 m_lastStream = 0;
};

} // namespace mci
