#include "PictureReceiver.h"

#include "Overloaded.h"

#include <QSocketNotifier>

// Threads: the receiver lives on the picture output's own thread and runs there alone, its streams,
// notifiers and rings with it, so it holds no lock; it tells the output through handlers on that
// thread. A ring outlives its stream while a picture of it is held on the GUI thread (Picture).

namespace mci {

Q_LOGGING_CATEGORY(lcPicture, "zamrel.picture", QtFatalMsg)

namespace PP = PictureStreamProtocol;

namespace {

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
    found->second.channel.send(PP::PictureReleased{slot});
}

void PictureReceiver::tellWindowClosed(quint64 id)
{
    const auto found = m_streams.find(id);
    if (found == m_streams.end())
        return;
    qCDebug(lcPicture, "stream %llu: the user closed its window", id);
    found->second.channel.send(PP::PictureWindowClosed());
}

// Each message on the picture channel opens a stream, and comes with the stream's own channel.
void PictureReceiver::takeStreams()
{
    while (m_notifier) {
        const bool more = std::visit(Overloaded{
            [this](PP::FromHelper &&request) { takeStream(std::move(request)); return true; },
            [](NothingYet) { return false; },
            [this](ChannelClosed) {
                dropNotifier(m_notifier);
                m_channel.close();
                return false;
            },
            [this](const ChannelBroken &broken) { violate(broken.why); return false; },
        }, m_channel.receive());
        if (!more)
            return;
    }
}

// Anything but an open is out of place here.
void PictureReceiver::takeStream(PP::FromHelper &&request)
{
    const auto outOfPlace = [this] { violate(QStringLiteral("a picture stream without its channel")); };
    std::visit(Overloaded{
        [this](PP::PictureStreamOpen &open) { openStream(open); },
        [&](const PP::PictureShow &) { outOfPlace(); },
        [&](const PP::PictureStreamResize &) { outOfPlace(); },
        [&](const PP::PictureStreamTurn &) { outOfPlace(); },
    }, request);
}

void PictureReceiver::openStream(PP::PictureStreamOpen &open)
{
    Stream stream;
    stream.channel = PP::PlayerEnd(MediaChannel(std::move(open.channel)));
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
bool PictureReceiver::resize(quint64 id, Stream &stream, const PP::PictureStreamResize &resize)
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
    return !outOfRange(size.width, PP::LargestSide) && !outOfRange(size.height, PP::LargestSide)
        && !outOfRange(size.displayWidth, PP::LargestDisplaySide) && !outOfRange(size.displayHeight, PP::LargestDisplaySide);
}

QString PictureReceiver::describe(const PictureSize &size)
{
    return QStringLiteral("a picture of %1 × %2 pixels shown at %3 × %4")
        .arg(size.width).arg(size.height).arg(size.displayWidth).arg(size.displayHeight);
}

// Makes the stream a ring for pictures of the size and sends it to the helper; false when either fails.
bool PictureReceiver::giveRing(Stream &stream, const PictureSize &size)
{
    const quint32 slotBytes = size.width * PP::BytesPerPixel * size.height;
    auto ring = std::make_shared<PictureRing>(PictureRing::create(PictureRing::SlotCount, slotBytes));
    if (!ring->isValid()
        || !stream.channel.send(PP::PictureStreamOpened{PictureRing::SlotCount, slotBytes, UniqueFd::duplicate(ring->descriptor())}))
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
        const bool more = std::visit(Overloaded{
            [&](PP::FromHelper &&request) { return take(id, stream, request); },
            [](NothingYet) { return false; },
            [&](ChannelClosed) { endStream(id); return false; },
            [this](const ChannelBroken &broken) { violate(broken.why); return false; },
        }, stream.channel.receive());
        if (!more)
            return;
    }
}

// False once the stream, or the channel, has ended.
bool PictureReceiver::take(quint64 id, Stream &stream, const PP::FromHelper &request)
{
    return std::visit(Overloaded{
        [&](const PP::PictureShow &showing) { return show(id, stream, showing); },
        [&](const PP::PictureStreamResize &resizing) { return resize(id, stream, resizing); },
        [&](const PP::PictureStreamTurn &turning) {
            m_handlers.turned(id, turning.orientation);
            return true;
        },
        [this](const PP::PictureStreamOpen &) {
            violate(QStringLiteral("a second open of a picture stream"));
            return false;
        },
    }, request);
}

// The slot is checked against the ring that the player made, and the picture fills it as the
// stream's figures say: the image reads nothing outside its slot.
bool PictureReceiver::show(quint64 id, Stream &stream, const PP::PictureShow &show)
{
    if (show.slot >= stream.held.size() || stream.held[show.slot]) {
        violate(QStringLiteral("a picture in slot %1, which is not its to write").arg(show.slot));
        return false;
    }
    stream.held[show.slot] = true;
    Picture picture;
    picture.ring = stream.ring;
    picture.slot = show.slot;
    picture.image = QImage(stream.ring->slot(show.slot), int(stream.width), int(stream.height),
                           qsizetype(stream.width) * PP::BytesPerPixel, QImage::Format_RGB32);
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
