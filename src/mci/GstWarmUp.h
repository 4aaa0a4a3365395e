#pragma once

#include <QObject>

#include <thread>

class QWidget;

namespace mci {

// Gets GStreamer ready while the user is still choosing a file: once the program's window has been
// painted, a worker thread loads the plugin registry, the plugins that play the usual formats and the
// output sinks, so that the first open does not wait for them. Only process-wide state is touched
// there; every pipeline and device object stays on the GUI thread.
class GstWarmUp : public QObject
{
    Q_OBJECT

public:
    // Starts the work once `window` has been painted for the first time.
    explicit GstWarmUp(QWidget *window);
    // Waits for the work to end, so that the program never exits in the middle of it.
    ~GstWarmUp() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void prepare();

    std::thread m_worker;
};

} // namespace mci
