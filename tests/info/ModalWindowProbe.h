#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

// Acts in the next modal window of the program once the user could use it (it is on the screen
// and active), from inside the window's own event loop, and then closes it. Any other modal window
// that comes up meanwhile is counted and closed at once, so that a command that runs by mistake
// is seen and cannot hold the test.
class ModalWindowProbe : public QObject
{
public:
    explicit ModalWindowProbe(const std::function<void(QWidget *modal)> &action);

    bool done() const { return m_done; }
    // Whether the modal window was still open and in front after the action.
    bool stayedOpen() const { return m_stayedOpen; }
    int otherModalWindows() const { return m_otherModalWindows; }

private:
    void look();
    void closeOthers();

    std::function<void(QWidget *)> m_action;
    QTimer m_poll;
    // Its own timer: a timer does not fire again while its handler runs a nested event loop.
    QTimer m_guard;
    QPointer<QWidget> m_probed;
    bool m_done = false;
    bool m_stayedOpen = false;
    int m_otherModalWindows = 0;
};
