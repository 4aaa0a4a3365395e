#include "Mp3EncoderDelay.h"

#include <QtEndian>

#include <cstring>

namespace mci {

namespace {

// How far into the stream the first frame's Xing or Info header is looked for: past a frame header
// and its side information, with room for stray bytes before the frame.
constexpr gsize SearchBytes = 2048;

// Where the encoder's name in the LAME tag after a Xing or Info header is, when that name is one of
// FFmpeg's; 0 when there is none. The tag follows the header's fields that its flags say are present.
gsize ffmpegTagOffset(const guint8 *data, gsize size)
{
    const gsize searched = MIN(size, SearchBytes);
    for (gsize marker = 0; marker + 8 <= searched; ++marker) {
        if (memcmp(data + marker, "Xing", 4) != 0 && memcmp(data + marker, "Info", 4) != 0)
            continue;
        const quint32 flags = qFromBigEndian<quint32>(data + marker + 4);
        const gsize tag = marker + 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x2 ? 4 : 0) + (flags & 0x4 ? 100 : 0)
            + (flags & 0x8 ? 4 : 0);
        const bool ffmpeg = tag + 4 <= size && (memcmp(data + tag, "Lavc", 4) == 0 || memcmp(data + tag, "Lavf", 4) == 0);
        return ffmpeg ? tag : 0;
    }
    return 0;
}

// The first buffer into the parser holds the first frame, where the header is read from.
GstPadProbeReturn renameTag(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    gsize tag = 0;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        tag = ffmpegTagOffset(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    if (tag > 0) {
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_fill(buffer, tag, "LAME", 4);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_REMOVE;
}

// Runs on the streaming thread, which also sends the caps events; `data` holds the channel count
// of the first caps, 0 until they come.
GstPadProbeReturn keepFirstChannelCount(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    gint channels = 0;
    if (gst_caps_is_empty(caps) || !gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels))
        return GST_PAD_PROBE_OK;
    gint &first = *static_cast<gint *>(data);
    if (first == 0)
        first = channels;
    if (channels == first)
        return GST_PAD_PROBE_OK;
    GstCaps *kept = gst_caps_copy(caps);
    gst_caps_set_simple(kept, "channels", G_TYPE_INT, first, nullptr);
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(kept);
    gst_caps_unref(kept);
    return GST_PAD_PROBE_OK;
}

// An MPEG audio frame's version, layer and sample rate, from its header; 0 for what is no frame.
guint32 frameFormat(GstBuffer *buffer)
{
    guint8 header[4];
    if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header)
        return 0;
    const guint32 word = qFromBigEndian<quint32>(header);
    if ((word & 0xFFE00000u) != 0xFFE00000u)
        return 0;
    return word & 0x001E0C00u;
}

// Runs on the streaming thread; `data` holds the format of the stream's first frame, 0 until it
// comes. The decoder keeps the parser's clips in a queue and takes the next one for each frame that
// mpg123 gives out, which may be a later frame than the one that was clipped; a damaged header that
// makes a frame of another layer or rate, with fewer samples, gives it the first frame's clip, longer
// than the frame. Such frames are dropped.
GstPadProbeReturn dropFramesOfAnotherFormat(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    const guint32 format = frameFormat(GST_PAD_PROBE_INFO_BUFFER(info));
    guint32 &first = *static_cast<guint32 *>(data);
    if (first == 0)
        first = format;
    return format == first ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void addProbe(GstElement *element, GstPadProbeType type, GstPadProbeCallback callback, gpointer data,
              GDestroyNotify destroyData)
{
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(sink, type, callback, data, destroyData);
    gst_object_unref(sink);
}

void elementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *name = factory ? GST_OBJECT_NAME(factory) : nullptr;
    if (g_strcmp0(name, "mpegaudioparse") == 0)
        addProbe(element, GST_PAD_PROBE_TYPE_BUFFER, renameTag, nullptr, nullptr);
    else if (g_strcmp0(name, "mpg123audiodec") == 0) {
        addProbe(element, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, keepFirstChannelCount, g_new0(gint, 1), g_free);
        addProbe(element, GST_PAD_PROBE_TYPE_BUFFER, dropFramesOfAnotherFormat, g_new0(guint32, 1), g_free);
    }
}

} // namespace

void Mp3EncoderDelay::skipIn(GstElement *pipeline)
{
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(elementAdded), nullptr);
}

} // namespace mci
