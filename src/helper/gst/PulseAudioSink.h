#pragma once

#include <gst/audio/audio.h>

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <mutex>

namespace mci {

// The sound sink: plays to the sound server (PulseAudio, or PipeWire's PulseAudio server) over
// libpulse, as an element that playbin takes like any other.
//
// GStreamer's pulsesink reads its clock from libpulse's stream time, which runs from the moment the
// stream is made, corked, during the preroll; a stream made earlier than the play therefore places the
// first sample as far ahead as the file has waited, and a stream made at the play waits for PipeWire's
// session manager to link it. Here the stream is made during the preroll and stays corked until the
// first samples are written at the play, and the clock is GstAudioSink's count of the samples written
// less those the server still holds, so it stands still until the play. Each sink has its own main
// loop and connection, so no sink's closing can pull a loop from under another one's thread.
//
// The stream tells the sound server's mixers whose it is (the application's name, id and icon) and,
// through the element's "stream-properties" as pulsesink has them, what it plays (media.name,
// media.role).
class PulseAudioSink
{
public:
    // How the program names itself to the sound server: the connection's name and the stream's
    // application.name, application.id and application.icon_name.
    struct Application
    {
        const char *name;
        const char *id;
        const char *iconName;
    };

    // A new sink element (a floating reference) for the application.
    static GstElement *create(const Application &application);

    PulseAudioSink(GstAudioSink *element, const Application &application);
    ~PulseAudioSink();
    PulseAudioSink(const PulseAudioSink &) = delete;
    PulseAudioSink &operator=(const PulseAudioSink &) = delete;

    // The element's stream-properties: string fields that the stream carries as properties besides
    // the application's. The stream being played takes them at once, a later one when it is made.
    // Meant to be set while no stream is being made: before the pipeline starts or once it has
    // prerolled.
    void setStreamProperties(const GstStructure *properties);
    GstStructure *copyStreamProperties();

    // GstAudioSink's steps; see gstaudiosink.h. They run on GStreamer's threads.
    bool open();
    bool prepare(GstAudioRingBufferSpec *spec);
    bool unprepare();
    bool close();
    int write(const void *data, guint length);
    guint delay();
    void pause();
    void resume();
    void stop();
    void clearAll();

private:
    class MainLoopLock;

    void disconnect();
    bool waitForContext();
    bool waitForStream();
    bool writingAllowed() const;
    void setCorked(bool corked);
    void flushStream();
    void reportServerError(const char *what);
    pa_proplist *makeStreamProplist();

    static void onContextState(pa_context *context, void *self);
    static void onStreamChange(pa_stream *stream, void *self);
    static void onStreamRequest(pa_stream *stream, size_t bytes, void *self);

    GstAudioSink *m_element;
    QByteArray m_clientName;
    pa_proplist *m_applicationProperties;
    std::mutex m_streamPropertiesLock;
    GstStructure *m_streamProperties = nullptr;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_sample_spec m_sampleSpec = {};
    bool m_corked = true;
    // Bumped by every flush: a write still waiting for room gives its old samples up.
    quint64 m_flushes = 0;
    bool m_errorReported = false;
};

} // namespace mci
