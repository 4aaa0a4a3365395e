// docs/known-gstreamer-faults.md, "decodebin: the error of an element on trial dropped"
#pragma once

#include <gst/gst.h>

namespace mci {

// GStreamer 1.22's decodebin tries every element it plugs in before keeping it: the element's state
// is locked and its errors are held back, and once the trial is over they are dropped, also when the
// element is kept. A demuxer that reads in a thread of its own (aiffparse, wavparse, …) can fail on
// the file's header while its trial is still running: its error is then lost, and the pipeline waits
// for a preroll that never comes. The watch sees every error that reaches a decodebin and sends one of
// an element on trial to that element's pipeline bus again, wrapped in an application message, so that
// the device can take it up once the trial is decided.
class TrialErrorWatch
{
public:
    // What became of the element on trial that posted the error.
    enum class Verdict { OnTrial, Kept, Removed };

    // Puts itself in front of decodebin's handling of its elements' messages; once per process,
    // after gst_init().
    static void install();

    // The error that a message of the watch carries (owned by the message), or null for any other message.
    static GstMessage *errorIn(GstMessage *message);
    // What became of the element that posted the error: kept, its error stands; removed, it was
    // one of decodebin's failed attempts and means nothing.
    static Verdict verdictOn(GstMessage *error);
};

} // namespace mci
