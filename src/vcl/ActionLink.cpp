/*
 * Lets a button trigger an action and follow its enabled state.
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
    // With button as the context, the connection ends when it is destroyed, so the captured
    // pointer is not used afterwards.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}
