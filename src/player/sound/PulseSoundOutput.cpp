#include "PulseSoundOutput.h"

#include "Overloaded.h"
#include "SoundStream.h"

#include <algorithm>

// Threads: the output is made and destroyed on the player's GUI thread; everything else, its
// streams included, runs on libpulse's threaded main loop, whose lock guards every member of the
// output and of its streams (the constructor and the destructor take it too). The violation is told
// on the main loop's thread.

namespace mci {

Q_LOGGING_CATEGORY(lcSound, "zamrel.sound", QtFatalMsg)

namespace SP = SoundStreamProtocol;

class PulseSoundOutput::MainLoopLock
{
public:
    explicit MainLoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    MainLoopLock(const MainLoopLock &) = delete;
    MainLoopLock &operator=(const MainLoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

PulseSoundOutput::Application PulseSoundOutput::program()
{
    return {"Zamrel player", ZAMREL_APP_ID, ZAMREL_ICON_NAME};
}

PulseSoundOutput::PulseSoundOutput(MediaChannel channel, const Application &application, Violation onViolation)
    : m_clientName(application.name)
    , m_applicationProperties(pa_proplist_new())
    , m_channel(std::move(channel))
    , m_onViolation(std::move(onViolation))
{
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_NAME, application.name);
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_ID, application.id);
    pa_proplist_sets(m_applicationProperties, PA_PROP_APPLICATION_ICON_NAME, application.iconName);
    m_loop = pa_threaded_mainloop_new();
    const MainLoopLock lock(m_loop);
    m_channelEvent = api()->io_new(api(), m_channel.socket(), PA_IO_EVENT_INPUT, &PulseSoundOutput::onChannel, this);
    // The connection is ready by the time the helper's first stream comes.
    connectToServer();
    pa_threaded_mainloop_start(m_loop);
}

PulseSoundOutput::~PulseSoundOutput()
{
    {
        const MainLoopLock lock(m_loop);
        m_streams.clear();
        if (m_channelEvent)
            api()->io_free(m_channelEvent);
        disconnectFromServer();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    pa_proplist_free(m_applicationProperties);
}

void PulseSoundOutput::reportViolation(const QString &what)
{
    if (!m_channelEvent)
        return;
    qCDebug(lcSound, "the helper broke the rules: %s", qUtf8Printable(what));
    api()->io_free(std::exchange(m_channelEvent, nullptr));
    m_channel.close();
    for (const std::unique_ptr<SoundStream> &stream : m_streams)
        stream->end();
    m_onViolation(what);
}

void PulseSoundOutput::connectToServer()
{
    qCDebug(lcSound, "connecting to the sound server");
    m_context = pa_context_new(api(), m_clientName.constData());
    pa_context_set_state_callback(m_context, &PulseSoundOutput::onContextState, this);
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
}

void PulseSoundOutput::disconnectFromServer()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(std::exchange(m_context, nullptr));
}

// Each message on the sound channel opens a stream, and comes with the stream's own channel.
void PulseSoundOutput::takeStreams()
{
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                   [](const std::unique_ptr<SoundStream> &stream) { return stream->hasEnded(); }),
                    m_streams.end());
    while (m_channelEvent) {
        const bool more = std::visit(Overloaded{
            [this](SP::FromHelper &&request) { takeStream(std::move(request)); return true; },
            [](NothingYet) { return false; },
            [this](ChannelClosed) {
                api()->io_free(std::exchange(m_channelEvent, nullptr));
                m_channel.close();
                return false;
            },
            [this](const ChannelBroken &broken) { reportViolation(broken.why); return false; },
        }, m_channel.receive());
        if (!more)
            break;
    }
    if (m_channelEvent)
        startWaitingStreams();
}

// Anything but an open is out of place here.
void PulseSoundOutput::takeStream(SP::FromHelper &&request)
{
    const auto outOfPlace = [this] { reportViolation(QStringLiteral("a stream without its channel")); };
    std::visit(Overloaded{
        [this](SP::StreamOpen &open) {
            if (const std::optional<QString> fault = SoundStream::formatFault(open.format))
                return reportViolation(*fault);
            m_streams.push_back(std::make_unique<SoundStream>(*this, std::move(open)));
        },
        [&](const SP::StreamDescribe &) { outOfPlace(); },
        [&](const SP::StreamWritten &) { outOfPlace(); },
        [&](const SP::StreamStart &) { outOfPlace(); },
        [&](const SP::StreamPause &) { outOfPlace(); },
        [&](const SP::StreamFlush &) { outOfPlace(); },
    }, request);
}

// A connection that the server has closed since is made anew for the streams that wait.
void PulseSoundOutput::startWaitingStreams()
{
    const auto waiting = std::find_if(m_streams.begin(), m_streams.end(),
                                      [](const std::unique_ptr<SoundStream> &stream) { return stream->isWaiting(); });
    if (waiting == m_streams.end())
        return;
    const pa_context_state_t state = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        for (const std::unique_ptr<SoundStream> &stream : m_streams) {
            if (stream->isWaiting())
                stream->start(m_context);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        disconnectFromServer();
        connectToServer();
    }
}

void PulseSoundOutput::onChannel(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self)
{
    static_cast<PulseSoundOutput *>(self)->takeStreams();
}

// A connection that fails takes the streams that wait for it along, as the server's answer.
void PulseSoundOutput::onContextState(pa_context *context, void *self)
{
    auto *output = static_cast<PulseSoundOutput *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        qCDebug(lcSound, "connected to %s", pa_context_get_server(context));
        return output->startWaitingStreams();
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    const QString failure = QStringLiteral("Failed to connect: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    qCDebug(lcSound, "%s", qUtf8Printable(failure));
    for (const std::unique_ptr<SoundStream> &stream : output->m_streams) {
        if (stream->isWaiting())
            stream->fail(failure);
    }
}

} // namespace mci
