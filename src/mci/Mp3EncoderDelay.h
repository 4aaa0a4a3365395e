#pragma once

#include <gst/gst.h>

namespace mci {

// An mp3 made by LAME starts with the encoder's delay and ends with its padding, silence that the
// LAME tag in the first frame measures. GStreamer 1.22's MPEG audio parser (gst-plugins-good,
// mpegaudioparse) has the decoders skip both, but only when the tag names LAME as its encoder;
// FFmpeg's libmp3lame writes the same tag under its own name ("Lavc", "Lavf"), and such files
// started 25 ms late. The tag's name is put right on its way into the parser, which does the rest.
class Mp3EncoderDelay
{
public:
    // Watches the pipeline for the parsers it adds, for every mp3 that it plays from now on.
    static void skipIn(GstElement *pipeline);
};

} // namespace mci
