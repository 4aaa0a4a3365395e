#include "PipelineRemains.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <gst/gst.h>

namespace {

QMutex criticalsLock;
QStringList criticals;

// Runs on whatever thread GStreamer logs from.
void recordCritical(const gchar *domain, GLogLevelFlags, const gchar *message, gpointer)
{
    const QMutexLocker locker(&criticalsLock);
    criticals.append(QStringLiteral("%1: %2").arg(QString::fromUtf8(domain), QString::fromUtf8(message).trimmed()));
}

GstTracer *leaksTracer()
{
    GList *tracers = gst_tracing_get_active_tracers();
    GstTracer *found = nullptr;
    for (GList *item = tracers; item; item = item->next) {
        if (!found && g_str_equal(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer"))
            found = GST_TRACER(gst_object_ref(item->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

} // namespace

void PipelineRemains::install()
{
    for (const char *domain : {"GStreamer", "GLib-GObject", "GLib"})
        g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                          recordCritical, nullptr);
}

bool PipelineRemains::tracerActive()
{
    GstTracer *tracer = leaksTracer();
    if (tracer)
        gst_object_unref(tracer);
    return tracer != nullptr;
}

QStringList PipelineRemains::livePipelines()
{
    QStringList names;
    GstTracer *tracer = leaksTracer();
    if (!tracer)
        return {QStringLiteral("(no leaks tracer)")};
    GstStructure *report = nullptr;
    g_signal_emit_by_name(tracer, "get-live-objects", &report);
    const GValue *list = report ? gst_structure_get_value(report, "live-objects-list") : nullptr;
    for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
        const GstStructure *entry = gst_value_get_structure(gst_value_list_get_value(list, i));
        const GValue *object = gst_structure_get_value(entry, "object");
        if (object && G_VALUE_HOLDS(object, GST_TYPE_OBJECT)) {
            GstObject *live = GST_OBJECT(g_value_get_object(object));
            names.append(QString::fromUtf8(GST_OBJECT_NAME(live)));
            // GStreamer 1.22's leaks tracer puts the live objects into its report without a
            // reference of their own, and freeing the report drops one: this gives it back, or an
            // element that is still in use would be disposed here.
            gst_object_ref(live);
        } else {
            names.append(QString::fromUtf8(gst_structure_get_string(entry, "type-name")));
        }
    }
    if (report)
        gst_structure_free(report);
    gst_object_unref(tracer);
    return names;
}

QStringList PipelineRemains::livePipelinesOnceSettled(const QStringList &expected, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    QStringList live = livePipelines();
    while (live != expected && !deadline.hasExpired()) {
        QThread::msleep(20);
        live = livePipelines();
    }
    return live;
}

QStringList PipelineRemains::takeCriticals()
{
    const QMutexLocker locker(&criticalsLock);
    QStringList taken;
    taken.swap(criticals);
    return taken;
}
