/*
 * Runs one action, once, inside the first modal window that is exposed and active, while a second
 * timer closes modal dialogs that the action opens over it.
 */
#include "ModalWindowProbe.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>

ModalWindowProbe::ModalWindowProbe(const std::function<void(QWidget *modal)> &action)
    : m_action(action)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalWindowProbe::look);
    connect(&m_guard, &QTimer::timeout, this, &ModalWindowProbe::closeOthers);
    m_poll.start(10);
}

void ModalWindowProbe::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (m_probed || !modal || !modal->isVisible() || !modal->windowHandle()->isExposed() || !modal->isActiveWindow())
        return;
    m_probed = modal;
    // This must run before the action: a dialog opened there can block the call until
    // closeOthers() rejects it.
    m_guard.start(10);
    m_action(modal);
    QCoreApplication::processEvents();
    // The guarded pointer turns null if the action destroyed the window, which counts as not
    // having stayed open.
    m_stayedOpen = m_probed && m_probed->isVisible() && QApplication::activeModalWidget() == m_probed;
    m_poll.stop();
    m_guard.stop();
    if (auto *dialog = qobject_cast<QDialog *>(m_probed.data()))
        dialog->reject();
    m_done = true;
}

void ModalWindowProbe::closeOthers()
{
    auto *other = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!other || other == m_probed || !other->isVisible())
        return;
    ++m_otherModalWindows;
    other->reject();
}
