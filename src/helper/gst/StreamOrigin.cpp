/*
 * A pad probe rewrites the time segments on their way into a sink so that they start at the
 * origin. The probes and the StreamOrigin share one atomic, so set() reaches probes that applyTo()
 * installed earlier.
 */
#include "StreamOrigin.h"

#include "GstHandles.h"

#include <algorithm>

namespace mci {

namespace {

using SharedOrigin = std::shared_ptr<std::atomic<GstClockTime>>;

// Runs on the sink's streaming thread.
GstPadProbeReturn startSegmentAtOrigin(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    const GstClockTime origin = static_cast<SharedOrigin *>(data)->get()->load();
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(event, &segment);
    // An origin of 0 changes nothing, since no unsigned start lies below it. A segment that stops
    // by the origin would be left empty.
    if (segment->format != GST_FORMAT_TIME || segment->rate < 0 || segment->start >= origin
        || (GST_CLOCK_TIME_IS_VALID(segment->stop) && segment->stop <= origin))
        return GST_PAD_PROBE_OK;

    // The stream time and running time of every later position stay as they were.
    GstSegment moved = *segment;
    // With start and time 0 and origin 500 ms, both become 500 ms: a buffer stamped 500 ms keeps
    // its stream time, and its running time is the unchanged base.
    moved.time += origin - segment->start;
    moved.position = std::max(segment->position, origin);
    moved.start = origin;
    GstEvent *replacement = gst_event_new_segment(&moved);
    gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replacement;
    return GST_PAD_PROBE_OK;
}

} // namespace

StreamOrigin::StreamOrigin()
    : m_origin(std::make_shared<std::atomic<GstClockTime>>(0))
{
}

void StreamOrigin::applyTo(GstElement *sink) const
{
    const UniqueGstObject<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
    if (!pad)
        return;
    // The probe owns its own shared_ptr, so the atomic outlives this object if need be.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, startSegmentAtOrigin, new SharedOrigin(m_origin),
                      [](gpointer data) { delete static_cast<SharedOrigin *>(data); });
}

void StreamOrigin::set(GstClockTime origin)
{
    m_origin->store(origin);
}

GstClockTime StreamOrigin::time() const
{
    return m_origin->load();
}

} // namespace mci
