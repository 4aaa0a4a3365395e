/*
 * Copies the action's caption and enabled state once, then keeps only the enabled state in step
 * through QAction::changed.
 */
#include "ActionLink.h"

#include <QAbstractButton>
#include <QAction>

void linkAction(QAbstractButton *button, QAction *action)
{
    if (button->text().isEmpty())
        button->setText(action->text());
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    // The button is the connection's context, so the lambda cannot run after the button is
    // destroyed.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

void linkAction(QAction *item, QAction *action)
{
    item->setText(action->text());
    item->setEnabled(action->isEnabled());
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
}
