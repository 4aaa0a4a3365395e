// docs/known-gstreamer-faults.md, "gmedec: a Game Boy sound file loaded at the I/O registers"
#pragma once

namespace mci {

// GStreamer 1.22's decoder of game music (gst-plugins-bad's gmedec over libgme 0.6.3) runs a Game Boy
// sound file's code in an emulator of its own, which reads outside its memory when a header loads
// that code among the machine's I/O registers. The player does not play Game Boy sound at all: this
// finds such a file before GStreamer sees it.
class GameBoySoundCheck
{
public:
    // Whether the file open on descriptor starts as a Game Boy sound file (GBS) does.
    static bool isGameBoySound(int descriptor);
};

} // namespace mci
