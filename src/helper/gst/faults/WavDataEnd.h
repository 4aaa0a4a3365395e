// docs/known-gstreamer-faults.md, "wavparse: an odd data chunk at the end of the file ends the stream before its first sample"
#pragma once

#include <QtGlobal>

#include <optional>

namespace mci {

// GStreamer 1.22's WAV parser (gst-plugins-good, wavparse), reading a file by pulling, looks for
// further chunks after the sound's, from the end of the sound without its pad byte. When a data chunk
// of an odd size ends the file, that is one byte before the end: the parser fails to read a chunk's
// header there and ends the stream before it has given a single sample, with no error, so that a
// valid file opens and plays nothing. This finds where such a file's sound ends, which is where the
// parser must see the file end.
class WavDataEnd
{
public:
    // For a WAV file open on descriptor whose data chunk is followed by fewer bytes than a chunk's
    // header, the offset of the end of its sound; nothing for any other file.
    static std::optional<qint64> of(int descriptor);
};

} // namespace mci
