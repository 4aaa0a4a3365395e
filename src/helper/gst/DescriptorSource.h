#pragma once

#include <QByteArray>

namespace mci {

// A source element that reads a file through a descriptor the process holds, for playbin's
// "zamrel-fd://N/name" URIs: the media helper has no access to the user's files by name. Unlike
// GStreamer's fdsrc it reads at the offsets asked for (pread), tells the file's size and lets the
// demuxers pull, as filesrc does; the name is there for the type finder's look at the extension.
class DescriptorSource
{
public:
    // Once, after gst_init().
    static void registerElement();
    // The URI for reading descriptor, which must stay open while a pipeline uses the URI.
    static QByteArray uriFor(int descriptor, const QByteArray &fileName);
};

} // namespace mci
