#include "FlacChannelOrder.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <array>
#include <optional>

namespace mci {

namespace {

using Positions = std::array<GstAudioChannelPosition, 8>;

constexpr GstAudioChannelPosition FL = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr GstAudioChannelPosition FR = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr GstAudioChannelPosition FC = GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr GstAudioChannelPosition LFE = GST_AUDIO_CHANNEL_POSITION_LFE1;
constexpr GstAudioChannelPosition BL = GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr GstAudioChannelPosition BR = GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
constexpr GstAudioChannelPosition BC = GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;
constexpr GstAudioChannelPosition SL = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
constexpr GstAudioChannelPosition SR = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;

// For seven and eight channels: the speakers that the decoder takes the file's channels for, and
// those that FLAC gives them.
struct Layout
{
    gint channels;
    Positions decoders;
    Positions flacs;
};
constexpr Layout Layouts[] = {
    {7, {FL, FR, BL, BR, FC, LFE, BC}, {FL, FR, FC, LFE, BC, SL, SR}},
    {8, {FL, FR, BL, BR, FC, LFE, SL, SR}, {FL, FR, FC, LFE, BL, BR, SL, SR}},
};

// How a decoder's channels are put right: the speakers its caps name (GStreamer's order of the
// speakers it took them for), the speaker each of its channels really holds, and the same speakers in
// GStreamer's order.
struct Mending
{
    gint channels;
    Positions named;
    Positions held;
    Positions wanted;
};

Positions inGStreamersOrder(Positions positions, gint channels)
{
    gst_audio_channel_positions_to_valid_order(positions.data(), channels);
    return positions;
}

Mending mendingOf(const Layout &layout)
{
    Mending mending{layout.channels, inGStreamersOrder(layout.decoders, layout.channels), {},
                    inGStreamersOrder(layout.flacs, layout.channels)};
    for (gint i = 0; i < layout.channels; ++i) {
        const auto taken = std::find(layout.decoders.begin(), layout.decoders.begin() + layout.channels, mending.named[i]);
        mending.held[i] = layout.flacs[taken - layout.decoders.begin()];
    }
    return mending;
}

guint64 maskOf(const Positions &positions, gint channels)
{
    guint64 mask = 0;
    gst_audio_channel_positions_to_mask(positions.data(), channels, FALSE, &mask);
    return mask;
}

// Per source pad of a decoder: the format and mending of its caps, while they need one.
struct DecodedStream
{
    GstAudioFormat format = GST_AUDIO_FORMAT_UNKNOWN;
    std::optional<Mending> mending;
};

// The decoder's caps put right, or none when they need nothing.
GstCaps *mendedCaps(GstCaps *caps, DecodedStream &stream)
{
    stream.mending.reset();
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_IS_UNPOSITIONED(&info))
        return nullptr;
    for (const Layout &layout : Layouts) {
        const Mending mending = mendingOf(layout);
        if (GST_AUDIO_INFO_CHANNELS(&info) != mending.channels
            || !std::equal(mending.named.begin(), mending.named.begin() + mending.channels, info.position))
            continue;
        stream.format = GST_AUDIO_INFO_FORMAT(&info);
        stream.mending = mending;
        GstCaps *mended = gst_caps_copy(caps);
        gst_caps_set_simple(mended, "channel-mask", GST_TYPE_BITMASK, maskOf(mending.wanted, mending.channels),
                            nullptr);
        return mended;
    }
    return nullptr;
}

// Runs on the decoder's streaming thread, which sends its caps and its buffers.
GstPadProbeReturn putChannelsInPlace(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    DecodedStream &stream = *static_cast<DecodedStream *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_OK;
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        if (GstCaps *mended = mendedCaps(caps, stream)) {
            GstEvent *replacement = gst_event_new_caps(mended);
            gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
            gst_caps_unref(mended);
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = replacement;
        }
        return GST_PAD_PROBE_OK;
    }
    if (!stream.mending)
        return GST_PAD_PROBE_OK;
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    gst_audio_buffer_reorder_channels(buffer, stream.format, stream.mending->channels, stream.mending->held.data(),
                                      stream.mending->wanted.data());
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void elementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "flacdec") != 0)
        return;
    GstPad *source = gst_element_get_static_pad(element, "src");
    gst_pad_add_probe(source, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      putChannelsInPlace, new DecodedStream, [](gpointer data) { delete static_cast<DecodedStream *>(data); });
    gst_object_unref(source);
}

} // namespace

void FlacChannelOrder::mendIn(GstElement *pipeline)
{
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(elementAdded), nullptr);
}

} // namespace mci
