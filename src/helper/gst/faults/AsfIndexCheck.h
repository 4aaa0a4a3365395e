// docs/known-gstreamer-faults.md, "asfdemux: an index that claims billions of entries"
#pragma once

namespace mci {

// GStreamer 1.22's ASF demuxer (gst-plugins-ugly, asfdemux's simple index object) allocates the
// table that an index claims before it reads a single entry. A damaged entry count asks for tens of
// gigabytes, and the failed allocation ends the whole process (g_malloc aborts). This finds such an
// index before GStreamer sees the file.
class AsfIndexCheck
{
public:
    // Whether the file open on descriptor is an ASF file (wma, wmv) with an index object whose entry
    // count is more than any index object that the demuxer reads could hold.
    static bool hasImpossibleIndex(int descriptor);
};

} // namespace mci
