// docs/known-gstreamer-faults.md, "flacdec: 7.1 and 6.1 in the wrong speakers"
#pragma once

#include <gst/gst.h>

namespace mci {

// FLAC lays out eight channels as 7.1 (front left, front right, front centre, LFE, back left, back
// right, side left, side right) and seven as 6.1 (front left, front right, front centre, LFE, back
// centre, side left, side right). GStreamer 1.22's FLAC decoder (gst-plugins-good, flacdec) takes eight
// for front left and right, back left and right, front centre, LFE, side left and right, seven for the
// same with the back centre in place of the side pair, and reorders them into GStreamer's order by that
// mistake: the front centre and LFE of 7.1 come out of the back pair's place and the back pair out of
// theirs, and 6.1 is mixed up more, its caps naming a back pair that it does not have. The decoder's
// caps and samples are put right; other channel counts are left as they come.
class FlacChannelOrder
{
public:
    // Watches the pipeline for the FLAC decoders it adds, for every FLAC that it plays from now on.
    static void mendIn(GstElement *pipeline);
};

} // namespace mci
