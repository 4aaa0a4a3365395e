#include "KeyRoute.h"

#include "ShortCut.h"
#include "TApplication.h"
#include "TForm.h"
#include "TPopupMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace {
QAction *itemIn(const QList<QAction *> &items, quint16 shortCut)
{
    for (QAction *item : items) {
        if (QMenu *submenu = item->menu()) {
            if (QAction *found = itemIn(submenu->actions(), shortCut))
                return found;
        } else if (item->isEnabled() && ShortCut::of(item) == shortCut) {
            return item;
        }
    }
    return nullptr;
}

// The menu bar and the actions of a window.
QAction *itemOfWindow(QWidget *window, quint16 shortCut)
{
    if (auto *form = qobject_cast<QMainWindow *>(window)) {
        if (auto *menuBar = qobject_cast<QMenuBar *>(form->menuWidget())) {
            if (QAction *found = itemIn(menuBar->actions(), shortCut))
                return found;
        }
    }
    return itemIn(window->actions(), shortCut);
}
} // namespace

QAction *KeyRoute::itemFor(quint16 shortCut, QWidget *focus)
{
    for (QWidget *control = focus; control; control = control->isWindow() ? nullptr : control->parentWidget()) {
        if (TPopupMenu *menu = TPopupMenu::of(control)) {
            if (QAction *found = itemIn(menu->actions(), shortCut))
                return found;
        }
    }
    if (QAction *found = itemOfWindow(focus->window(), shortCut))
        return found;
    TForm *mainForm = TApplication::instance()->mainForm();
    // A modal window blocks the main form's input without disabling it, and its own keys come
    // through this route too: while one is open the main form counts as disabled.
    if (mainForm && mainForm->isEnabled() && !QApplication::activeModalWidget())
        return itemOfWindow(mainForm, shortCut);
    return nullptr;
}

bool KeyRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    auto *receiver = static_cast<QWidget *>(watched);
    // An open menu keeps its keys, as menus do; F1 there asks for help.
    if (qobject_cast<QMenu *>(receiver) || qobject_cast<QMenuBar *>(receiver)) {
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            TApplication::instance()->helpContext(0);
            return true;
        }
        return false;
    }
    const quint16 shortCut = ShortCut::fromKeyEvent(key);
    if (shortCut == 0)
        return false;
    if (QAction *item = itemFor(shortCut, receiver)) {
        item->trigger();
        return true;
    }
    return false;
}
