#pragma once

#include "GstHandles.h"
#include "SoundRing.h"
#include "SoundStreamProtocol.h"
#include "StreamHandshake.h"

#include <gst/audio/audio.h>

#include <QString>

#include <memory>
#include <mutex>

namespace mci {

// The sound sink: hands the decoded samples to the player, which plays them to the sound server, so
// that nothing that parses or decodes a file holds a connection to the server. An element that
// playbin takes like any other.
//
// For each stream it prepares, the sink makes a channel of its own and opens the stream on the
// player's sound channel with it; the player makes the stream on the server, corked, and answers with
// the ring (SoundRing) that the samples go through. The sink writes the samples there and says so, and
// says when the play starts, pauses and is flushed; the player says when samples have left the ring
// and publishes how far the server has played. The clock is GstAudioSink's count of the samples
// written less those that the ring and the server still hold, so it stands still until the play. A new
// format in the middle of the stream makes a new stream, once the samples before it have played.
//
// The stream tells the sound server's mixers what it plays through the element's
// "stream-properties" as pulsesink has them (media.name, media.role); the player adds whose it is.
class SoundRingSink
{
public:
    using Element = GstAudioSink;
    using ElementClass = GstAudioSinkClass;
    using Channel = SoundStreamProtocol::HelperEnd;

    // A new sink element (a floating reference) that opens its streams on soundChannel.
    static GstElement *create(std::shared_ptr<Channel> soundChannel);

    SoundRingSink(GstAudioSink *element, std::shared_ptr<Channel> soundChannel);
    ~SoundRingSink();
    SoundRingSink(const SoundRingSink &) = delete;
    SoundRingSink &operator=(const SoundRingSink &) = delete;

    // The element's stream-properties: the stream being played takes them at once, a later one when
    // it is opened.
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

    // GstBaseSink's steps that GstAudioSink leaves open, on the streaming thread.
    void rendered(GstBuffer *buffer);
    void flushed();
    void playOutBeforeNewFormat(GstCaps *caps);

private:
    struct Description
    {
        QString name;
        QString role;
        bool operator==(const Description &other) const { return name == other.name && role == other.role; }
    };

    Description description();
    SoundRing awaitRing(SoundStreamProtocol::HelperEnd &stream, std::size_t smallest, QString &failure);
    quint64 roomInRing(bool started) const;
    void takeMessages();
    void waitForRoom(std::unique_lock<std::mutex> &lock);
    void wakeWriter();
    void send(SoundStreamProtocol::FromHelper message, bool mayDrop = false);
    void reportError(const QString &message);

    GstAudioSink *m_element;
    StreamHandshake<SoundStreamProtocol::HelperEnd> m_handshake; // on the player's sound channel
    // The running time at which the last sample rendered since the last flush ends; none before it.
    // Streaming thread only.
    GstClockTime m_renderedUntil = GST_CLOCK_TIME_NONE;
    std::mutex m_streamPropertiesLock;
    UniqueGstStructure m_streamProperties;

    // The stream being played; a write waiting for room lets go of it.
    std::mutex m_lock;
    SoundStreamProtocol::HelperEnd m_stream;
    SoundRing m_ring;
    Description m_described;
    UniqueFd m_wake;                // an eventfd that wakes a waiting write
    quint64 m_written = 0;
    quint32 m_frameBytes = 0;
    quint32 m_segmentBytes = 0;
    quint32 m_rate = 0;
    bool m_corked = true;
    // Bumped by every flush: a write still waiting for room gives its old samples up.
    quint64 m_flushes = 0;
    QString m_failure;              // of the stream, as the player told it
    bool m_errorReported = false;
};

} // namespace mci
