#pragma once

#include "MediaFile.h"
#include "MediaPipeline.h"

#include <QString>
#include <gst/gst.h>
#include <sys/stat.h>

#include <optional>

namespace mci {

class MediaOutputs;

// A pipeline prerolling for sound ahead of an open, while the open one plays on: the player's open
// dialog prepares the file that the user is choosing, and an open of that very file, when it has no
// picture, takes the pipeline over instead of building one. A picture goes to a sink that drops it
// here, since the video output's window would show before the open.
class PreparedPipeline
{
public:
    // The pipeline taken over, and how its change to PAUSED went when its preroll began.
    struct Handover
    {
        MediaPipeline pipeline;
        GstStateChangeReturn change = GST_STATE_CHANGE_FAILURE;
    };

    PreparedPipeline() = default;
    PreparedPipeline(const PreparedPipeline &) = delete;
    PreparedPipeline &operator=(const PreparedPipeline &) = delete;
    ~PreparedPipeline();

    // Prerolls the file in a pipeline with the sinks of outputs; the same file, unchanged, keeps the
    // pipeline it has. Nothing is prepared while GStreamer is not ready yet, nor for a file that an
    // open would refuse or a pipeline that cannot be built: the open says why.
    void prepare(const QString &fileName, MediaFile file, const MediaOutputs &outputs);
    // The pipeline, when it was made for this very file and the file is the same (info) as it was;
    // any other is stopped. Nothing stays prepared either way.
    std::optional<Handover> takeFor(const QString &fileName, const struct stat &info);
    void discard();

private:
    QString m_fileName;
    Handover m_prepared;
};

} // namespace mci
