/*
 * Polls from a timer for an active modal message box, records it and then answers it, so a test
 * that waits in such a box's event loop gets control back.
 */
#include "MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QWindow>

MessageBoxWatcher::MessageBoxWatcher()
{
    connect(&m_poll, &QTimer::timeout, this, &MessageBoxWatcher::look);
    m_poll.start(10);
}

void MessageBoxWatcher::look()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // Recorded once the box is on the screen, where the window manager has put it.
    if (!box || !box->isVisible() || !box->windowHandle()->isExposed())
        return;
    // The record is copied before the answer, because the caller may destroy the box as soon as it
    // closes.
    m_boxes.append(Box{box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->windowModality(),
                       box->geometry(), box->screen()->availableGeometry()});
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

bool MessageBoxWatcher::isCentredOnScreen(const Box &box, const QWidget *framedWindow)
{
    const QRect client = framedWindow->geometry();
    const QRect frame = framedWindow->frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // Unequal margins move the centre: 30 above and 2 below raise it by 14. One pixel is allowed
    // for the rounding of whole-number centres.
    const QPoint off = box.placed.marginsAdded(margins).center() - box.screen.center();
    if (qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1)
        return true;
    qWarning("The box is %d, %d off the centre of the screen", off.x(), off.y());
    return false;
}
