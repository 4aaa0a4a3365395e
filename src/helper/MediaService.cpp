#include "MediaService.h"

#include "EMCIDeviceError.h"
#include "Overloaded.h"

#include <QSocketNotifier>

namespace mci {

namespace CP = ControlProtocol;

namespace {

const QString NotUnderstood = QStringLiteral("The media layer received a request that it does not understand.");

// The file that came with an Open or a Prepare, or why there is none.
MediaFile fileOf(const QString &fileName, const QString &refusal, UniqueFd descriptor)
{
    if (descriptor.isValid())
        return MediaFile::adopt(fileName, std::move(descriptor));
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
    send(CP::Hello());
    // Even when nothing is missing here: the player adds what is missing on its side.
    send(CP::SandboxGaps{notInForce});
}

void MediaService::serveRequests()
{
    while (m_channel.isValid()) {
        const bool more = std::visit(Overloaded{
            [this](CP::FromPlayer &&request) { serve(std::move(request)); return true; },
            [](NothingYet) { return false; },
            [this](ChannelClosed) { finish(); return false; },
            [this](const ChannelBroken &) { fail(NotUnderstood); return true; },
        }, m_channel.receive());
        if (!more)
            return;
    }
}

void MediaService::serve(CP::FromPlayer request)
{
    std::visit(Overloaded{
        [this](const CP::Hello &hello) {
            // A player of another version: the helper that it finds is not its own.
            if (hello.version != CP::Version)
                finish();
        },
        [this](CP::Open &open) {
            m_openSerial = open.serial;
            MediaFile file = fileOf(open.fileName, open.refusal, std::move(open.file));
            reply([&] { m_device.open(open.fileName, std::move(file)); return 0; });
        },
        // Answered by nothing: the user's typing never waits for it.
        [this](CP::Prepare &prepare) {
            m_device.prepare(prepare.fileName, fileOf(prepare.fileName, prepare.refusal, std::move(prepare.file)));
        },
        [this](const CP::Close &) { reply([this] { m_device.close(); return 0; }); },
        [this](const CP::Play &) { reply([this] { return m_device.play(); }); },
        [this](const CP::Pause &) { reply([this] { return m_device.pause(); }); },
        [this](const CP::Resume &) { reply([this] { return m_device.resume(); }); },
        [this](const CP::Stop &) { reply([this] { return m_device.stop(); }); },
        [this](const CP::SeekToStart &) { reply([this] { return m_device.seekToStart(); }); },
        [this](const CP::Position &) { reply([this] { return m_device.position(); }); },
    }, request);
}

void MediaService::reply(const std::function<qint64()> &command)
{
    try {
        const qint64 result = command();
        send(CP::Done{state(), result});
    } catch (const EMCIDeviceError &error) {
        send(CP::Failed{state(), error.message()});
    }
}

void MediaService::fail(const QString &message)
{
    send(CP::Failed{state(), message});
}

void MediaService::sendNotice(Notice notice)
{
    send(CP::PlayEnded{m_openSerial, notice, state()});
}

// A player that takes nothing more is gone, or about to be: its end closes the channel.
void MediaService::send(CP::FromHelper message)
{
    if (m_channel.isValid())
        m_channel.send(std::move(message), CP::AnswerMs);
}

void MediaService::finish()
{
    // The notifier goes before the channel closes, so that it does not watch a closed socket.
    delete std::exchange(m_notifier, nullptr);
    m_channel.close();
    Q_EMIT finished();
}

// The state after a command, with the command's own code: the questions asked here set codes of
// their own.
CP::DeviceState MediaService::state() const
{
    CP::DeviceState state;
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
