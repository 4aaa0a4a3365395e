#pragma once

#include "DescriptorSource.h"
#include "GstHandles.h"
#include "MediaFile.h"
#include "StreamOrigin.h"

#include <QString>
#include <gst/gst.h>

namespace mci {

class MediaOutputs;

// A playbin built for one file, with its sinks (owned by it) and the file it reads through the
// file's descriptor (DescriptorSource). The guards against GStreamer's faults that a file can set
// off (faults/) are in place before GStreamer reads a byte of it.
struct MediaPipeline
{
    // Why no pipeline is built for the file: it could not be opened, or it has damage that GStreamer
    // itself cannot survive. Empty for a file that may be played.
    static QString refusalFor(const QString &fileName, const MediaFile &file);
    // The sinks come from outputs. With soundOnly, a sink that drops the picture stands in for the
    // video output, whose window would show: the preroll still tells whether the file has a picture.
    // Throws EMCIDeviceError when playbin or the sound sink cannot be made.
    static MediaPipeline build(const QString &fileName, MediaFile file, const MediaOutputs &outputs, bool soundOnly);

    // Tells the sound server's mixers what the sound is: the file's name, and once the open knows
    // it, its role (whether a picture goes with it).
    void describeSound(const QString &fileName, const char *role = nullptr) const;
    // Whether an element that factoryName made is anywhere in the pipeline.
    bool contains(const char *factoryName) const;
    // Streaming threads joined and files closed (NULL), queued messages dropped.
    void stop() const;

    MediaFile file;
    DescriptorSource::Offer offer; // withdrawn before the file closes
    UniqueGstObject<GstElement> playbin;
    GstElement *audioSink = nullptr;
    GstElement *videoSink = nullptr;
    StreamOrigin origin; // the stream's own time at its start, where its sinks start rendering
};

} // namespace mci
