// docs/known-gstreamer-faults.md, "mpegaudioparse: the encoder's delay kept when FFmpeg wrote the LAME
// tag", "mpg123audiodec: a buffer of negative size after a flush" and "mpg123audiodec: the encoder's
// delay clipped off a frame of another layer"
#pragma once

#include <gst/gst.h>

namespace mci {

// An mp3 made by LAME starts with the encoder's delay and ends with its padding, silence that the
// LAME tag in the first frame measures. GStreamer 1.22's MPEG audio parser (gst-plugins-good,
// mpegaudioparse) has the decoders skip both, but only when the tag names LAME as its encoder;
// FFmpeg's libmp3lame writes the same tag under its own name ("Lavc", "Lavf"), and such files
// started late by the encoder's delay. The tag's name is put right on its way into the parser, which does the rest.
//
// The mpg123 decoder (mpg123audiodec) turns the parser's clip from samples into bytes with the
// channel count of the caps that it has when a frame comes in, but decodes the frame later, with the
// count that it has by then, and checks only the clip at the end against the frame. A damaged header that
// switches a mono stream to stereo for one frame, met right after a flush (the open's return to the
// start, a play from the end), makes the clip longer than the frame: the decoder asks for a buffer
// of negative size and GLib aborts the process. So that decoder keeps the channel count of its first
// caps for the whole stream; mpg123 mixes or doubles the channels of a frame that differs. The
// decoder also takes the clips in turn for the frames that mpg123 gives out, not for the frames that
// carried them: a frame that gives nothing hands its clip to the next, and when that is a smaller
// frame of another layer or rate (a damaged header), the clip is longer than the frame. Frames of
// another layer or rate than the first never reach that decoder.
class Mp3EncoderDelay
{
public:
    // Watches the pipeline for the parsers and mpg123 decoders it adds, for every mp3 that it plays
    // from now on.
    static void skipIn(GstElement *pipeline);
};

} // namespace mci
