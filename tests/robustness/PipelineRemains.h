#pragma once

#include <QStringList>

// What closed pipelines leave behind, as GStreamer itself reports it: pipelines still alive
// (its leaks tracer, enabled with GST_TRACERS="leaks(filters=\"GstPipeline\")") and its
// criticals, such as an element disposed while it was not back in the NULL state.
class PipelineRemains
{
public:
    // Starts collecting the criticals of GStreamer and GLib; call after gst_init.
    static void install();

    static bool tracerActive();
    // Pipelines alive now, by name.
    static QStringList livePipelines();
    // Pipelines alive once they had up to `milliseconds` to come back to `expected`: a closed
    // pipeline may outlive its NULL state for a moment while a thread of GStreamer's still holds it
    // (a state change finishing on its thread pool; some damaged WAV headers).
    static QStringList livePipelinesOnceSettled(const QStringList &expected, int milliseconds);
    // Criticals since the last call.
    static QStringList takeCriticals();
};
