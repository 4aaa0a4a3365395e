#pragma once

#include "SoundOutput.h"
#include "SoundStreamProtocol.h"

#include <pulse/pulseaudio.h>

#include <QLoggingCategory>

#include <memory>
#include <vector>

namespace mci {

// The sound output's life and its streams': silent unless Qt's logging rules turn it on.
Q_DECLARE_LOGGING_CATEGORY(lcSound)

class SoundStream;

// The sound output over libpulse: one connection to the sound server (PulseAudio, or PipeWire's
// PulseAudio server) for all the helper's streams, made at once and made again when a stream comes
// after the server went away. Everything runs on libpulse's threaded main loop, the sound channel
// and the streams' channels among its events.
class PulseSoundOutput : public SoundOutput
{
public:
    // How the program names itself to the sound server: the connection's name and every stream's
    // application.name, application.id and application.icon_name.
    struct Application
    {
        const char *name;
        const char *id;
        const char *iconName;
    };

    // This program's names.
    static Application program();

    PulseSoundOutput(MediaChannel channel, const Application &application, Violation onViolation);
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput &) = delete;
    PulseSoundOutput &operator=(const PulseSoundOutput &) = delete;

    // For the streams, on the main loop's thread.
    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_loop); }
    const pa_proplist *applicationProperties() const { return m_applicationProperties; }
    void reportViolation(const QString &what);

private:
    class MainLoopLock;

    void connectToServer();
    void disconnectFromServer();
    void takeStreams();
    void takeStream(SoundStreamProtocol::FromHelper &&request);
    void startWaitingStreams();

    static void onChannel(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self);
    static void onContextState(pa_context *context, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    QByteArray m_clientName;
    pa_proplist *m_applicationProperties;
    SoundStreamProtocol::PlayerEnd m_channel;
    pa_io_event *m_channelEvent = nullptr;
    std::vector<std::unique_ptr<SoundStream>> m_streams;
    Violation m_onViolation;
};

} // namespace mci
