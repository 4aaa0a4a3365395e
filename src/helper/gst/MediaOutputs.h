#pragma once

#include <gst/gst.h>

namespace mci {

// Where a media device sends a file's sound and picture. The device asks for a new pair of sinks
// for every file it opens and owns them from then on; whoever makes the device chooses the outputs.
class MediaOutputs
{
public:
    virtual ~MediaOutputs() = default;

    // A new sound sink (a floating reference), or nullptr when none can be made.
    virtual GstElement *createAudioSink() const = 0;
    // A new video sink (a floating reference), or nullptr when none can be made; a file's picture
    // is then not decoded at all.
    virtual GstElement *createVideoSink() const = 0;
};

} // namespace mci
