#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <functional>
#include <gst/gst.h>

class QSocketNotifier;

namespace mci {

// Brings a pipeline's bus messages to the GUI thread: the bus's poll descriptor wakes Qt's event
// loop, which drains the bus without waiting. GStreamer's own threads only post to the bus. Every
// message reaches the one handler, also those that a blocking wait takes off the bus.
class GstBusWatcher : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(GstMessage *)>;

    GstBusWatcher(GstBus *bus, Handler handler, QObject *parent = nullptr);
    ~GstBusWatcher() override;

    // Waits on this thread for the next message and hands it to the handler; false when none came
    // before the deadline.
    bool processNextMessage(QDeadlineTimer deadline);

private:
    void drain();

    GstBus *m_bus;
    Handler m_handler;
    QSocketNotifier *m_notifier;
};

} // namespace mci
