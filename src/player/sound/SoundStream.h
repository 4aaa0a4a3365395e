#pragma once

#include "SoundRing.h"
#include "SoundStreamProtocol.h"

#include <pulse/pulseaudio.h>

#include <optional>

namespace mci {

class PulseSoundOutput;

// One of the helper's sound streams, played to the sound server: a stream of the server's made
// corked as the helper's sink prepares, fed from the ring as the server asks, corked, uncorked and
// flushed as the helper's sink says. Runs on the output's main loop thread, which holds its lock.
//
// Every figure from the helper is checked before use: the format before anything is made of it, the
// count of samples written before the ring is read. A figure that cannot be is the helper's
// violation, and the stream ends.
class SoundStream
{
public:
    // The format of an open checked; nothing when the helper's figures cannot be played.
    static std::optional<QString> formatFault(const SoundStreamProtocol::SoundFormat &format);

    // Serves the stream on the channel that came with its open.
    SoundStream(PulseSoundOutput &output, SoundStreamProtocol::StreamOpen open);
    ~SoundStream();
    SoundStream(const SoundStream &) = delete;
    SoundStream &operator=(const SoundStream &) = delete;

    // Whether it waits for the connection to the server, and whether it is over.
    bool isWaiting() const { return !m_stream && !m_ended; }
    bool hasEnded() const { return m_ended; }

    // Makes the server's stream on the connection, which is ready.
    void start(pa_context *context);
    // The stream cannot be made, or can be played no longer: tells the helper, and ends.
    void fail(const QString &message);
    // Ends without a word to the helper, whose channel is left or gone.
    void end();

private:
    void takeRequests();
    bool take(const SoundStreamProtocol::FromHelper &request);
    void describe(const QString &name, const QString &role);
    bool feed(quint64 written, bool &shortOfSamples);
    bool flush(quint64 upTo);
    void setCorked(bool corked);
    void publishTiming();
    void streamReady();
    void send(SoundStreamProtocol::FromPlayer message);
    void violate(const QString &what);

    static void onChannel(pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onStreamRequest(pa_stream *stream, size_t bytes, void *self);
    static void onLatencyUpdate(pa_stream *stream, void *self);

    PulseSoundOutput &m_output;
    SoundStreamProtocol::PlayerEnd m_channel;
    pa_io_event *m_channelEvent = nullptr;
    SoundStreamProtocol::StreamOpen m_open; // its channel is m_channel
    pa_sample_spec m_sampleSpec = {};
    pa_stream *m_stream = nullptr;
    SoundRing m_ring;
    quint64 m_taken = 0;
    bool m_corked = true;
    bool m_startPending = false; // uncorked once the samples that came with the start are fed
    bool m_ended = false;
};

} // namespace mci
