#pragma once

class QAbstractButton;
class QAction;

// Links a button to an action as the window definition does: a click runs the action, the button
// follows the action's enabled state, and it shows the action's caption unless it has its own.
void linkAction(QAbstractButton *button, QAction *action);

// Links a menu item to an action: the item shows the action's caption, runs it, and follows its
// enabled state.
void linkAction(QAction *item, QAction *action);
