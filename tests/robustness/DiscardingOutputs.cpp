/*
 * Supplies a fakesink with sync off for sound and picture alike; a sink that cannot be made is
 * returned as null.
 */
#include "DiscardingOutputs.h"

namespace {

GstElement *createDiscardingSink()
{
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (sink)
        g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
}

} // namespace

GstElement *DiscardingOutputs::createAudioSink() const
{
    return createDiscardingSink();
}

GstElement *DiscardingOutputs::createVideoSink() const
{
    return createDiscardingSink();
}
