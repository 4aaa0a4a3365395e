#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace mci {

// The time that a stream's first frame carries, where the sinks start rendering. MPEG program
// streams start at about half a second; a play from the start seeks to 0, so that the demuxer reads
// from the file's beginning, and would then begin with that much silence and a held picture. Each
// sink's segment is made to start at the origin instead: the first frame renders at running time 0,
// picture and sound alike, and what comes before the origin is clipped, to the sample for sound (a
// shift of the running time alone would drop the whole first block of sound that began before it).
class StreamOrigin
{
public:
    StreamOrigin();

    // Starts the segments that reach sink at the origin, from now on.
    void applyTo(GstElement *sink) const;
    // 0 until the first preroll has told it.
    void set(GstClockTime origin);
    GstClockTime time() const;

private:
    // Read by the probes on the sinks' streaming threads.
    std::shared_ptr<std::atomic<GstClockTime>> m_origin;
};

} // namespace mci
