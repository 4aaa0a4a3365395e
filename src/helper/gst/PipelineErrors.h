#pragma once

#include "GstHandles.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <gst/gst.h>

#include <functional>
#include <vector>

namespace mci {

// The errors of a pipeline's bus, on their way to the device in the order they were posted; among
// them those of elements that decodebin was still trying out (TrialErrorWatch), held until the trial
// is decided. An error of an element that decodebin kept is the pipeline's error and goes on; one of
// an element that it removed was one of its failed attempts and goes no further. It also words the
// device's error for one, and tells the user's closing of the video window from a failure.
class PipelineErrors
{
public:
    using Handler = std::function<void(GstMessage *)>;

    // Every error that stands reaches handler, on the thread that takes the errors up.
    explicit PipelineErrors(Handler handler);

    // An error from the bus: passed on by decodebin, or of an element on trial, sent again by the watch.
    void post(GstMessage *error, bool passedOn);
    // Hands the errors that stand to the handler and drops those of decodebin's failed attempts, in
    // the order they were posted, up to one whose verdict is still awaited. With recheckLater, what is
    // left is looked at again from the event loop a moment later; without, the caller waits on the bus
    // itself and takes it up again when its wait (nextLook) ends.
    void takeUp(bool recheckLater);
    // How long a wait on the bus may last before the errors on trial are to be looked at again.
    QDeadlineTimer nextLook(QDeadlineTimer deadline) const;
    // Forgets the errors of a pipeline that is gone.
    void clear();

    // What the device's error says for an error message: GStreamer's words, the decoders that are
    // missing (missingPlugins), and whether it was the sound output (audioSink) that failed.
    static QString describe(GstMessage *message, const QStringList &missingPlugins, GstElement *audioSink);
    // Whether the error message is the video sink's report of the user closing its window.
    static bool isVideoWindowClosed(GstMessage *message, GstElement *videoSink);

private:
    struct PostedError
    {
        UniqueGstMessage error;
        bool stands = false;           // passed on by decodebin, or of an element that it kept
        QDeadlineTimer verdictAwaited; // until then an error on trial holds back those behind it
    };

    Handler m_handler;
    std::vector<PostedError> m_posted;
    QTimer m_recheck;
};

} // namespace mci
