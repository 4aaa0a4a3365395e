#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Work that a window does not need in order to appear, but that the user will soon want: it runs on
// the GUI thread once the window has been painted for the first time and that paint has reached the
// screen, so that it never delays the window.
class AfterFirstPaint : public QObject
{
    Q_OBJECT

public:
    // Runs `work` once after the first paint of `window`; nothing runs if `context` is gone by then.
    static void run(QWidget *window, QObject *context, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *window, QObject *context, std::function<void()> work);

    std::function<void()> m_work;
};
