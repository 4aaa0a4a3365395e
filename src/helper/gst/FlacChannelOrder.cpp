#include "FlacChannelOrder.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <iterator>

namespace mci {

namespace {

// The speaker each of the decoder's eight channels really holds, in the order its caps name them
// (GStreamer's), and that order. The decoder moved FLAC's front centre and LFE to the back pair's
// place and the back pair to theirs.
constexpr GstAudioChannelPosition Decoded[] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,  GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,  GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT};
constexpr GstAudioChannelPosition Named[] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,   GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,    GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,    GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT};
constexpr gint Channels = gint(std::size(Named));

// The sample format of the decoder's caps while they are its 7.1; unknown for any other layout.
GstAudioFormat mendedFormat(GstCaps *caps)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_CHANNELS(&info) != Channels
        || GST_AUDIO_INFO_IS_UNPOSITIONED(&info) || !std::equal(Named, Named + Channels, info.position))
        return GST_AUDIO_FORMAT_UNKNOWN;
    return GST_AUDIO_INFO_FORMAT(&info);
}

// Runs on the decoder's streaming thread, which sends its caps and its buffers; `data` holds the
// format of the caps that the buffers are in.
GstPadProbeReturn putChannelsInPlace(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstAudioFormat &format = *static_cast<GstAudioFormat *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps *caps = nullptr;
            gst_event_parse_caps(event, &caps);
            format = mendedFormat(caps);
        }
        return GST_PAD_PROBE_OK;
    }
    if (format == GST_AUDIO_FORMAT_UNKNOWN)
        return GST_PAD_PROBE_OK;
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    gst_audio_buffer_reorder_channels(buffer, format, Channels, Decoded, Named);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void elementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "flacdec") != 0)
        return;
    GstPad *source = gst_element_get_static_pad(element, "src");
    auto *format = g_new(GstAudioFormat, 1);
    *format = GST_AUDIO_FORMAT_UNKNOWN;
    gst_pad_add_probe(source, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      putChannelsInPlace, format, g_free);
    gst_object_unref(source);
}

} // namespace

void FlacChannelOrder::mendIn(GstElement *pipeline)
{
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(elementAdded), nullptr);
}

} // namespace mci
