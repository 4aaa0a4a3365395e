#pragma once

#include <gst/gst.h>

namespace mci {

// FLAC lays out eight channels as 7.1 (front left, front right, front centre, LFE, back left, back
// right, side left, side right). GStreamer 1.22's FLAC decoder (gst-plugins-good, flacdec) takes them
// for front left and right, back left and right, front centre, LFE, side left and right, and reorders
// them into GStreamer's order by that mistake: the caps name the right speakers, but the front centre
// and LFE come out of the back pair's place and the back pair out of theirs. The decoder's samples are
// put back in the order its caps name; other channel counts are left as they come.
class FlacChannelOrder
{
public:
    // Watches the pipeline for the FLAC decoders it adds, for every FLAC that it plays from now on.
    static void mendIn(GstElement *pipeline);
};

} // namespace mci
