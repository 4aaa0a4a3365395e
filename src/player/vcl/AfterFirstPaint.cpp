#include "AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

void AfterFirstPaint::run(QWidget *window, QObject *context, std::function<void()> work)
{
    new AfterFirstPaint(window, context, std::move(work));
}

// Owned by the context, so that work whose context is gone is dropped with it.
AfterFirstPaint::AfterFirstPaint(QWidget *window, QObject *context, std::function<void()> work)
    : QObject(context), m_work(std::move(work))
{
    window->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The paint is on the screen once the event that carries it has been handled.
        QTimer::singleShot(0, parent(), std::move(m_work));
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
