/*
 * Pops messages off a GStreamer bus on the watcher's own thread, whether woken by the event loop
 * or blocking for one, and lends each to the handler, which must take a reference to keep it.
 */
#include "GstBusWatcher.h"

#include <QSocketNotifier>
#include <QThread>

namespace mci {

GstBusWatcher::GstBusWatcher(GstBus *bus, Handler handler, QObject *parent)
    : QObject(parent), m_bus(GST_BUS(gst_object_ref(bus))), m_handler(std::move(handler))
{
    GPollFD pollFd{};
    gst_bus_get_pollfd(m_bus, &pollFd);
    m_notifier = new QSocketNotifier(pollFd.fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GstBusWatcher::drain);
}

GstBusWatcher::~GstBusWatcher()
{
    gst_object_unref(m_bus);
}

bool GstBusWatcher::processNextMessage(QDeadlineTimer deadline)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const qint64 remainingMs = deadline.remainingTime();
    // With 0 ms left this returns false even if a message is queued; 10 ms left becomes a wait of
    // 10,000,000 ns.
    GstMessage *message = remainingMs > 0 ? gst_bus_timed_pop(m_bus, remainingMs * GST_MSECOND) : nullptr;
    if (!message)
        return false;
    m_handler(message);
    gst_message_unref(message);
    return true;
}

void GstBusWatcher::drain()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Empties the queue, since one wake-up may stand for several messages.
    while (GstMessage *message = gst_bus_pop(m_bus)) {
        m_handler(message);
        gst_message_unref(message);
    }
}

} // namespace mci
