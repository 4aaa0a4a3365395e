#include "PictureReceiver.h"

#include <QSocketNotifier>

#include <unistd.h>

// Threads: the receiver lives on the picture output's own thread and runs there alone, its streams,
// notifiers and rings with it, so it holds no lock; it tells the output through handlers on that
// thread. A ring outlives its stream while a picture of it is held on the GUI thread (Picture).

namespace mci {

Q_LOGGING_CATEGORY(lcPicture, "zamrel.picture", QtFatalMsg)

namespace MP = MediaProtocol;

namespace {

constexpr quint32 BytesPerPixel = 4;

// This may run from the notifier's own signal, which the notifier must outlive.
void dropNotifier(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    std::exchange(notifier, nullptr)->deleteLater();
}

} // namespace

PictureReceiver::PictureReceiver(MediaChannel channel, Handlers handlers)
    : m_channel(std::move(channel)), m_handlers(std::move(handlers))
{
}

PictureReceiver::~PictureReceiver() = default;

void PictureReceiver::start()
{
    if (!m_channel.isValid())
        return;
    m_notifier = new QSocketNotifier(m_channel.socket(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PictureReceiver::takeStreams);
}

void PictureReceiver::release(quint64 id, const std::shared_ptr<const PictureRing> &ring, quint32 slot)
{
    const auto found = m_streams.find(id);
    // The slots of a ring that a resize replaced are no longer the helper's to write.
    if (found == m_streams.end() || ring != found->second.ring || slot >= found->second.held.size()
        || !found->second.held[slot])
        return;
    found->second.held[slot] = false;
    found->second.channel.send(MP::encode(MP::PictureMessage(MP::PictureReleased{slot})));
}

void PictureReceiver::tellWindowClosed(quint64 id)
{
    const auto found = m_streams.find(id);
    if (found == m_streams.end())
        return;
    qCDebug(lcPicture, "stream %llu: the user closed its window", id);
    found->second.channel.send(MP::encode(MP::PictureMessage(MP::PictureWindowClosed())));
}

// Each record on the picture channel opens a stream, and comes with the stream's own channel.
void PictureReceiver::takeStreams()
{
    while (m_notifier) {
        MediaChannel::Received received = m_channel.receive();
        if (received.status == MediaChannel::Received::NothingYet)
            return;
        if (received.status == MediaChannel::Received::Closed) {
            dropNotifier(m_notifier);
            m_channel.close();
            return;
        }
        const std::optional<MP::PictureRequest> request = received.status == MediaChannel::Received::Record
            ? MP::decodePictureRequest(received.record) : std::nullopt;
        const auto *open = request ? std::get_if<MP::PictureStreamOpen>(&*request) : nullptr;
        if (!open || received.descriptor < 0) {
            if (received.descriptor >= 0)
                ::close(received.descriptor);
            return violate(QStringLiteral("a picture stream without its channel"));
        }
        openStream(*open, received.descriptor);
    }
}

void PictureReceiver::openStream(const MP::PictureStreamOpen &open, int descriptor)
{
    Stream stream;
    stream.channel = MediaChannel(descriptor);
    const PictureSize size{open.width, open.height, open.displayWidth, open.displayHeight};
    if (!isPossible(size))
        return violate(describe(size));
    // Without a ring the stream's channel closes, which the helper's sink reports as its error.
    if (!giveRing(stream, size))
        return;
    const quint64 id = ++m_lastStream;
    stream.notifier = new QSocketNotifier(stream.channel.socket(), QSocketNotifier::Read, this);
    connect(stream.notifier, &QSocketNotifier::activated, this, [this, id] { takePictures(id); });
    m_streams[id] = std::move(stream);
    qCDebug(lcPicture, "stream %llu open: %s", id, qUtf8Printable(describe(size)));
    m_handlers.opened(id, QSize(int(open.displayWidth), int(open.displayHeight)));
}

// The window stays; the pictures of the new size go through a ring of their own.
bool PictureReceiver::resize(quint64 id, Stream &stream, const MP::PictureStreamResize &resize)
{
    const PictureSize size{resize.width, resize.height, resize.displayWidth, resize.displayHeight};
    if (!isPossible(size)) {
        violate(describe(size));
        return false;
    }
    if (!giveRing(stream, size)) {
        endStream(id);
        return false;
    }
    qCDebug(lcPicture, "stream %llu resized: %s", id, qUtf8Printable(describe(size)));
    m_handlers.resized(id, QSize(int(resize.displayWidth), int(resize.displayHeight)));
    return true;
}

bool PictureReceiver::isPossible(const PictureSize &size)
{
    const auto outOfRange = [](quint32 side, quint32 largest) { return side == 0 || side > largest; };
    return !outOfRange(size.width, LargestSide) && !outOfRange(size.height, LargestSide)
        && !outOfRange(size.displayWidth, 4 * LargestSide) && !outOfRange(size.displayHeight, 4 * LargestSide);
}

QString PictureReceiver::describe(const PictureSize &size)
{
    return QStringLiteral("a picture of %1 × %2 pixels shown at %3 × %4")
        .arg(size.width).arg(size.height).arg(size.displayWidth).arg(size.displayHeight);
}

// Makes the stream a ring for pictures of the size and sends it to the helper; false when either fails.
bool PictureReceiver::giveRing(Stream &stream, const PictureSize &size)
{
    const quint32 slotBytes = size.width * BytesPerPixel * size.height;
    auto ring = std::make_shared<PictureRing>(PictureRing::create(PictureRing::SlotCount, slotBytes));
    if (!ring->isValid())
        return false;
    if (!stream.channel.send(MP::encode(MP::PictureMessage(MP::PictureStreamOpened{PictureRing::SlotCount, slotBytes})),
                             ring->descriptor()))
        return false;
    stream.ring = std::move(ring);
    stream.width = size.width;
    stream.height = size.height;
    stream.held.assign(PictureRing::SlotCount, false);
    return true;
}

void PictureReceiver::takePictures(quint64 id)
{
    for (;;) {
        const auto found = m_streams.find(id);
        if (found == m_streams.end())
            return;
        Stream &stream = found->second;
        MediaChannel::Received received = stream.channel.receive();
        switch (received.status) {
        case MediaChannel::Received::NothingYet:
            return;
        case MediaChannel::Received::Closed:
            return endStream(id);
        case MediaChannel::Received::Malformed:
            return violate(QStringLiteral("a record that is not the protocol"));
        case MediaChannel::Received::Record:
            break;
        }
        if (received.descriptor >= 0) {
            ::close(received.descriptor);
            return violate(QStringLiteral("a descriptor that it may not send"));
        }
        const std::optional<MP::PictureRequest> request = MP::decodePictureRequest(received.record);
        if (!request)
            return violate(QStringLiteral("a record that is not the protocol"));
        if (const auto *showing = std::get_if<MP::PictureShow>(&*request)) {
            if (!show(id, stream, *showing))
                return;
        } else if (const auto *resizing = std::get_if<MP::PictureStreamResize>(&*request)) {
            if (!resize(id, stream, *resizing))
                return;
        } else if (const auto *turning = std::get_if<MP::PictureStreamTurn>(&*request)) {
            m_handlers.turned(id, turning->orientation);
        } else {
            return violate(QStringLiteral("a second open of a picture stream"));
        }
    }
}

// The figures are checked against the ring that the player made, never against what the helper
// said before: the image may read nothing outside its slot.
bool PictureReceiver::show(quint64 id, Stream &stream, const MP::PictureShow &show)
{
    if (show.slot >= stream.held.size() || stream.held[show.slot]) {
        violate(QStringLiteral("a picture in slot %1, which is not its to write").arg(show.slot));
        return false;
    }
    const quint64 rowBytes = quint64(show.width) * BytesPerPixel;
    const quint64 lastRowStart = quint64(show.stride) * (show.height > 0 ? show.height - 1 : 0);
    if (show.format != MP::PixelFormat::Bgrx || show.width == 0 || show.height == 0 || show.width > stream.width
        || show.height > stream.height || show.stride < rowBytes || show.stride % BytesPerPixel != 0
        || lastRowStart + rowBytes > stream.ring->slotBytes()) {
        violate(QStringLiteral("a picture of %1 × %2 pixels, rows of %3 bytes, in a slot of %4 bytes")
                    .arg(show.width).arg(show.height).arg(show.stride).arg(stream.ring->slotBytes()));
        return false;
    }
    stream.held[show.slot] = true;
    Picture picture;
    picture.ring = stream.ring;
    picture.slot = show.slot;
    picture.image = QImage(stream.ring->slot(show.slot), int(show.width), int(show.height), qsizetype(show.stride),
                           QImage::Format_RGB32);
    m_handlers.pictureArrived(id, picture);
    return true;
}

void PictureReceiver::endStream(quint64 id)
{
    const auto found = m_streams.find(id);
    if (found == m_streams.end())
        return;
    qCDebug(lcPicture, "stream %llu ends", id);
    dropNotifier(found->second.notifier);
    m_streams.erase(found);
    m_handlers.ended(id);
}

void PictureReceiver::violate(const QString &what)
{
    qCDebug(lcPicture, "the helper broke the rules: %s", qUtf8Printable(what));
    dropNotifier(m_notifier);
    m_channel.close();
    while (!m_streams.empty())
        endStream(m_streams.begin()->first);
    m_handlers.violated(what);
}

} // namespace mci
