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
    m_boxes.append(Box{box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->windowModality(),
                       box->geometry(), box->screen()->availableGeometry()});
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
