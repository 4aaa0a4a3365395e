#pragma once

#include <QObject>

#include <thread>

namespace mci {

// Gets GStreamer ready while the user is still choosing a file: a worker thread loads the plugin
// registry, the plugins that play the usual formats and the output sinks, so that the first open does
// not wait for them. Only process-wide state is touched there; every pipeline and device object stays
// on the GUI thread.
class GstWarmUp : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Waits for the work to end, so that the program never exits in the middle of it.
    ~GstWarmUp() override;

    // Starts the work on its thread; only the first call does.
    void start();

private:
    static void prepare();

    std::thread m_worker;
};

} // namespace mci
