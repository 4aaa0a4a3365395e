/*
 * Supplies sinks that play and show nothing: keep() copies each decoded sound buffer into
 * m_samples, and samples() hands out a copy of the whole.
 */
#include "DecodedSound.h"

GstElement *DecodedSound::createAudioSink() const
{
    // Without the clock: a file is decoded as fast as GStreamer can.
    GstElement *bin = gst_parse_bin_from_description(
        "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! fakesink name=keeper sync=false signal-handoffs=true",
        TRUE, nullptr);
    if (!bin)
        return nullptr;
    GstElement *keeper = gst_bin_get_by_name(GST_BIN(bin), "keeper");
    g_signal_connect(keeper, "handoff", G_CALLBACK(keep), const_cast<DecodedSound *>(this));
    // gst_bin_get_by_name gave a reference of its own; the bin keeps the sink alive, and the
    // handler with it.
    gst_object_unref(keeper);
    return bin;
}

GstElement *DecodedSound::createVideoSink() const
{
    return gst_element_factory_make("fakesink", nullptr);
}

QVector<qint16> DecodedSound::samples() const
{
    QMutexLocker lock(&m_mutex);
    return m_samples;
}

void DecodedSound::keep(GstElement *, GstBuffer *buffer, GstPad *, gpointer self)
{
    auto *sound = static_cast<DecodedSound *>(self);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Handoffs come from a streaming thread, while a test may call samples() from its own.
    QMutexLocker lock(&sound->m_mutex);
    const auto *samples = reinterpret_cast<const qint16 *>(map.data);
    // map.size is in bytes: 4096 bytes make 2048 samples.
    sound->m_samples.append(QVector<qint16>(samples, samples + map.size / sizeof(qint16)));
    gst_buffer_unmap(buffer, &map);
}
