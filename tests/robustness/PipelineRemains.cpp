#include "PipelineRemains.h"

#include "GstEnvironment.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <gst/gst.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cstring>
#include <iterator>
#include <utility>

namespace {

QMutex criticalsLock;
QStringList criticals;

// The leaks tracer once tracking has started; tracers live as long as GStreamer does.
GstTracer *tracer = nullptr;

// What the tracer has recorded at one address: how many pipelines were made there less how many
// were finalised (1 for a live one, as tracking starts before the first pipeline), and the type of
// one that was made there.
struct Address
{
    int live = 0;
    QString type;
};
QHash<QString, Address> addresses;

// The plugin whose code is innermost on the stack, by its file's name ("libgstmpegpsdemux.so"), and
// the thread, which for a streaming thread is named after its element and pad ("mpegpsdemux0:si"):
// a critical names only GStreamer's function that checked the value, not the element that gave it.
// The plugins have no symbols of their own, so their file is what a stack tells.
QString whereRaised()
{
    void *frames[64];
    const int depth = backtrace(frames, int(std::size(frames)));
    QString plugin = QStringLiteral("no plugin");
    for (int i = 0; i < depth; ++i) {
        Dl_info object;
        if (dladdr(frames[i], &object) && object.dli_fname && std::strstr(object.dli_fname, "/gstreamer-1.0/")) {
            plugin = QFileInfo(QString::fromLocal8Bit(object.dli_fname)).fileName();
            break;
        }
    }
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Without the element's number, which grows with every pipeline, so that the same fault reads alike.
    QString thread = QString::fromLocal8Bit(name);
    const qsizetype pad = thread.indexOf(QLatin1Char(':'));
    const qsizetype elementEnd = pad < 0 ? thread.size() : pad;
    qsizetype numberStart = elementEnd;
    while (numberStart > 0 && thread.at(numberStart - 1).isDigit())
        --numberStart;
    thread.remove(numberStart, elementEnd - numberStart);
    return QStringLiteral("in %1, thread %2").arg(plugin, thread);
}

// Runs on whatever thread GStreamer logs from. What is not a critical is logged as GLib would.
void recordCritical(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    if (!(level & G_LOG_LEVEL_CRITICAL)) {
        g_log_default_handler(domain, level, message, data);
        return;
    }
    const QString critical = QStringLiteral("%1: %2 (%3)")
                                 .arg(QString::fromUtf8(domain ? domain : "(no domain)"),
                                      QString::fromUtf8(message).trimmed(), whereRaised());
    const QMutexLocker locker(&criticalsLock);
    criticals.append(critical);
}

GstTracer *findLeaksTracer()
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

// Adds what the tracer recorded since the last checkpoint: lists of the pipelines made and
// finalised, each by type name and address. Within a checkpoint the order of the two is unknown,
// which the counts per address do not need.
void addCheckpoint()
{
    GstStructure *checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    if (!checkpoint)
        return;
    for (const auto &[field, change] : {std::pair("objects-created-list", 1), std::pair("objects-removed-list", -1)}) {
        const GValue *list = gst_structure_get_value(checkpoint, field);
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure *entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            Address &address = addresses[QString::fromUtf8(gst_structure_get_string(entry, "address"))];
            address.live += change;
            if (change > 0 || address.type.isEmpty())
                address.type = QString::fromUtf8(gst_structure_get_string(entry, "type-name"));
        }
    }
    gst_structure_free(checkpoint);
    addresses.removeIf([](const QHash<QString, Address>::iterator &address) { return address->live == 0; });
}

} // namespace

bool PipelineRemains::startTracking()
{
    mci::GstEnvironment::ensureInitialized();
    if (!tracer) {
        tracer = findLeaksTracer();
        if (tracer)
            g_signal_emit_by_name(tracer, "activity-start-tracking");
    }
    return tracer != nullptr;
}

void PipelineRemains::install()
{
    // Every domain: GStreamer's libraries log under names of their own ("GStreamer-Base",
    // "GStreamer-Audio"), and most plugins under none.
    g_log_set_default_handler(recordCritical, nullptr);
}

QStringList PipelineRemains::livePipelines()
{
    if (!tracer)
        return {QStringLiteral("(not tracking: no leaks tracer, or startTracking() not called)")};
    addCheckpoint();
    QStringList live;
    for (auto address = addresses.cbegin(); address != addresses.cend(); ++address) {
        // Any count but 1 would say that tracking began after a pipeline was made.
        const QString count = address->live == 1 ? QString() : QStringLiteral(" (%1)").arg(address->live);
        live.append(QStringLiteral("%1 at %2%3").arg(address->type, address.key(), count));
    }
    live.sort();
    return live;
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
