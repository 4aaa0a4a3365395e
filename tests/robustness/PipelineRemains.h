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
    // Criticals since the last call.
    static QStringList takeCriticals();
};
