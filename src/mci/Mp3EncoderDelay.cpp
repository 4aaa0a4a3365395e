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

void elementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "mpegaudioparse") != 0)
        return;
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, renameTag, nullptr, nullptr);
    gst_object_unref(sink);
}

} // namespace

void Mp3EncoderDelay::skipIn(GstElement *pipeline)
{
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(elementAdded), nullptr);
}

} // namespace mci
