/*
 * Opens one shared menu for the controls it is attached to by filtering their events. attachTo()
 * records the menu as a property of the control, where of() finds it, and installs the filter that
 * turns a context-menu request or Shift+F10 into popup().
 */
#include "TPopupMenu.h"

#include "AccessKeys.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>

namespace {
const char *propertyName = "popupMenu";
}

TPopupMenu::TPopupMenu(QWidget *parent)
    : QMenu(parent)
{
    AccessKeys::keepAssigned(this);
}

void TPopupMenu::attachTo(QWidget *control)
{
    // The guarded pointer reads as null once the menu is destroyed, so of() then returns null, as
    // it does for a control without the property.
    control->setProperty(propertyName, QVariant::fromValue(QPointer<QObject>(this)));
    control->installEventFilter(this);
}

TPopupMenu *TPopupMenu::of(const QWidget *control)
{
    return qobject_cast<TPopupMenu *>(control->property(propertyName).value<QPointer<QObject>>());
}

bool TPopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Qt turns only the context-menu key into a request; Shift+F10 asks the same.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must be Shift alone, so Ctrl+Shift+F10 is not taken here.
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            auto *control = static_cast<QWidget *>(watched);
            popup(control->mapToGlobal(QPoint(0, 0)));
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto *request = static_cast<QContextMenuEvent *>(event);
        auto *control = static_cast<QWidget *>(watched);
        popup(request->reason() == QContextMenuEvent::Keyboard ? control->mapToGlobal(QPoint(0, 0))
                                                               : request->globalPos());
        return true;
    }
    return QMenu::eventFilter(watched, event);
}
