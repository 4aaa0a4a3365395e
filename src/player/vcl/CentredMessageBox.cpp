#include "CentredMessageBox.h"

#include <QApplication>
#include <QScreen>

namespace {

// The frame the window manager puts around a window, read from a window of the program that
// already has one: the box gets its own only after it is on the screen.
QMargins frameOfOtherWindows(const QWidget *box)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window == box || !window->isVisible())
            continue;
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame != client)
            return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                            frame.bottom() - client.bottom());
    }
    return QMargins();
}

} // namespace

CentredMessageBox::CentredMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons)
    : QMessageBox(icon, title, text, buttons)
{
    setTextFormat(Qt::PlainText);
}

void CentredMessageBox::showEvent(QShowEvent *event)
{
    // The box takes its final size here, before it reaches the screen.
    QMessageBox::showEvent(event);
    const QMargins frame = frameOfOtherWindows(this);
    const QSize outer = size().grownBy(frame);
    const QRect screen = this->screen()->availableGeometry();
    const QPoint outerTopLeft(screen.left() + (screen.width() - outer.width()) / 2,
                              screen.top() + (screen.height() - outer.height()) / 2);
    // Placed by its client area, which is what Qt knows of a window that has no frame yet.
    setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), size()));
}
