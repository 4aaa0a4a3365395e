#pragma once

#include <QStringList>

// What closed pipelines leave behind, as GStreamer itself reports it: pipelines still alive
// (its leaks tracer, enabled with GST_TRACERS="leaks(filters=\"GstPipeline\")") and its
// criticals, such as an element disposed while it was not back in the NULL state.
//
// The pipelines are followed through the tracer's record of the objects made and finalised, which
// holds only their types and addresses. Its list of live objects is no use while pipelines run:
// that list holds the objects themselves without a reference of its own, and one that a streaming
// thread finalises meanwhile is freed under the reader.
class PipelineRemains
{
public:
    // Initialises GStreamer as the program does and starts following the pipelines made from now
    // on; call it before the first pipeline is made. False when the leaks tracer is not running.
    static bool startTracking();
    // Starts collecting the criticals of GStreamer and of every other library that logs through GLib.
    static void install();

    // Pipelines made since startTracking() and alive now, by type and address, in a stable order.
    static QStringList livePipelines();
    // Pipelines alive once they had up to `milliseconds` to come back to `expected`: a closed
    // pipeline may outlive its NULL state for a moment while a thread of GStreamer's still holds it
    // (a state change finishing on its thread pool; some damaged WAV headers).
    static QStringList livePipelinesOnceSettled(const QStringList &expected, int milliseconds);
    // Criticals since the last call, each with the plugin and the thread that raised it.
    static QStringList takeCriticals();
};
