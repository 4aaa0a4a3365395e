#pragma once

#include <QObject>

class QAction;
class QWidget;

// The route of shortcut keys. Every key press is offered, before the focused control sees it, to
// the context menus of the focused control and its parents up to its window, then to the menu bar
// and actions of that window, then to the main form's, while the main form is enabled and no modal
// window (a dialog or a message box) is open. The first item that takes the key runs; only a key
// that nothing takes reaches the control.
// F1 pressed while a menu is open asks for help on context 0 of the application's help file.
class KeyRoute : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The item that a key press with this shortcut value runs when `focus` has the focus.
    static QAction *itemFor(quint16 shortCut, QWidget *focus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
