#pragma once

#include <QObject>
#include <functional>
#include <gst/gst.h>

class QSocketNotifier;

namespace mci {

// Brings a pipeline's bus messages to the GUI thread: the bus's poll descriptor wakes Qt's event
// loop, which drains the bus without waiting. GStreamer's own threads only post to the bus.
class GstBusWatcher : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(GstMessage *)>;

    GstBusWatcher(GstBus *bus, Handler handler, QObject *parent = nullptr);
    ~GstBusWatcher() override;

private:
    void drain();

    GstBus *m_bus;
    Handler m_handler;
    QSocketNotifier *m_notifier;
};

} // namespace mci
