#include "MediaService.h"

#include "EMCIDeviceError.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace mci {

namespace MP = MediaProtocol;

namespace {

template<typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template<typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The file that came with an Open or a Prepare, or why there is none.
MediaFile fileOf(const QString &fileName, const QString &refusal, int descriptor)
{
    if (descriptor >= 0)
        return MediaFile::adopt(fileName, UniqueFd(descriptor));
    if (!refusal.isEmpty())
        return MediaFile::refused(refusal);
    return MediaFile::refused(QStringLiteral("The file \"%1\" did not reach the media layer.").arg(fileName));
}

} // namespace

MediaService::MediaService(MediaDevice &device, MediaChannel channel, const QStringList &notInForce, QObject *parent)
    : QObject(parent), m_device(device), m_channel(std::move(channel))
{
    m_notifier = new QSocketNotifier(m_channel.socket(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MediaService::serveRequests);
    connect(&m_device, &MediaDevice::notified, this, &MediaService::sendNotice);
    send(MP::Hello());
    // Even when nothing is missing here: the player adds what is missing on its side.
    send(MP::SandboxGaps{notInForce});
}

void MediaService::serveRequests()
{
    while (m_channel.isValid()) {
        MediaChannel::Received received = m_channel.receive();
        switch (received.status) {
        case MediaChannel::Received::NothingYet:
            return;
        case MediaChannel::Received::Closed:
            return finish();
        case MediaChannel::Received::Malformed:
            fail(QStringLiteral("The media layer received a request that it does not understand."));
            break;
        case MediaChannel::Received::Record:
            serve(MP::decodeRequest(received.record), received.descriptor);
            break;
        }
    }
}

// Takes the descriptor that came with the request, whatever the request.
void MediaService::serve(const std::optional<MP::Request> &request, int descriptor)
{
    MediaFile file;
    if (request && std::holds_alternative<MP::Open>(*request)) {
        const auto &open = std::get<MP::Open>(*request);
        file = fileOf(open.fileName, open.refusal, descriptor);
    } else if (request && std::holds_alternative<MP::Prepare>(*request)) {
        const auto &prepare = std::get<MP::Prepare>(*request);
        file = fileOf(prepare.fileName, prepare.refusal, descriptor);
    } else if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!request)
        return fail(QStringLiteral("The media layer received a request that it does not understand."));

    std::visit(Overloaded{
        [this](const MP::Hello &hello) {
            // A player of another version: the helper that it finds is not its own.
            if (hello.version != MP::Version)
                finish();
        },
        [this, &file](const MP::Open &open) {
            m_openSerial = open.serial;
            reply([&] { m_device.open(open.fileName, std::move(file)); return 0; });
        },
        // Answered by nothing: the user's typing never waits for it.
        [this, &file](const MP::Prepare &prepare) { m_device.prepare(prepare.fileName, std::move(file)); },
        [this](const MP::Close &) { reply([this] { m_device.close(); return 0; }); },
        [this](const MP::Play &) { reply([this] { return m_device.play(); }); },
        [this](const MP::Pause &) { reply([this] { return m_device.pause(); }); },
        [this](const MP::Resume &) { reply([this] { return m_device.resume(); }); },
        [this](const MP::Stop &) { reply([this] { return m_device.stop(); }); },
        [this](const MP::SeekToStart &) { reply([this] { return m_device.seekToStart(); }); },
        [this](const MP::Position &) { reply([this] { return m_device.position(); }); },
    }, *request);
}

void MediaService::reply(const std::function<qint64()> &command)
{
    try {
        const qint64 result = command();
        send(MP::Done{state(), result});
    } catch (const EMCIDeviceError &error) {
        send(MP::Failed{state(), error.message()});
    }
}

void MediaService::fail(const QString &message)
{
    send(MP::Failed{state(), message});
}

void MediaService::sendNotice(Notice notice)
{
    send(MP::PlayEnded{m_openSerial, notice, state()});
}

// A player that takes nothing more is gone, or about to be: its end closes the channel.
void MediaService::send(const MP::Message &message)
{
    if (m_channel.isValid())
        m_channel.send(MP::encode(message), -1, SendWaitMs);
}

void MediaService::finish()
{
    delete std::exchange(m_notifier, nullptr);
    m_channel.close();
    Q_EMIT finished();
}

// The state after a command, with the command's own code: the questions asked here set codes of
// their own.
MP::DeviceState MediaService::state() const
{
    MP::DeviceState state;
    state.isOpen = m_device.isOpen();
    state.lastError = m_device.lastError();
    if (state.isOpen) {
        state.capabilities = m_device.capabilities();
        state.mode = m_device.mode();
        state.lengthMs = m_device.length();
    }
    return state;
}

} // namespace mci
