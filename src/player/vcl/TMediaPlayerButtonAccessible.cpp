/*
 * Describes one drawn button to assistive technology by asking the player at the time of the call,
 * since the button has no widget to hold its state. The button is known by its type, and its
 * position is looked up when its rectangle is needed. The guarded player pointer turns null when
 * the player is destroyed, and the methods that use it test for that, directly or through
 * isValid().
 */
#include "TMediaPlayerButtonAccessible.h"

#include <QWindow>

TMediaPlayerButtonAccessible::TMediaPlayerButtonAccessible(TMediaPlayer *player, TMediaPlayer::TMPBtnType button)
    : m_player(player)
    , m_button(button)
{
}

QString TMediaPlayerButtonAccessible::nameOf(TMediaPlayer::TMPBtnType button)
{
    switch (button) {
    case TMediaPlayer::btPlay: return QStringLiteral("Prehrať");
    case TMediaPlayer::btPause: return QStringLiteral("Pozastaviť");
    case TMediaPlayer::btStop: return QStringLiteral("Zastaviť");
    default: return QString();
    }
}

bool TMediaPlayerButtonAccessible::isValid() const
{
    return m_player && m_player->shownButtons().contains(m_button);
}

QObject *TMediaPlayerButtonAccessible::object() const
{
    // The buttons are drawn by the transport bar and have no object of their own.
    return nullptr;
}

QWindow *TMediaPlayerButtonAccessible::window() const
{
    return m_player ? m_player->window()->windowHandle() : nullptr;
}

QAccessibleInterface *TMediaPlayerButtonAccessible::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface *TMediaPlayerButtonAccessible::parent() const
{
    return m_player ? QAccessible::queryAccessibleInterface(m_player) : nullptr;
}

QAccessibleInterface *TMediaPlayerButtonAccessible::child(int) const
{
    return nullptr;
}

int TMediaPlayerButtonAccessible::childCount() const
{
    return 0;
}

int TMediaPlayerButtonAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString TMediaPlayerButtonAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? nameOf(m_button) : QString();
}

void TMediaPlayerButtonAccessible::setText(QAccessible::Text, const QString &)
{
}

QRect TMediaPlayerButtonAccessible::rect() const
{
    if (!isValid())
        return QRect();
    // buttonRect() takes the position among the shown buttons, not the type: with btPlay and
    // btStop shown in that order, btStop is at 1. Only the corner needs mapping to the screen, as
    // the size stays the same.
    const QRect area = m_player->buttonRect(int(m_player->shownButtons().indexOf(m_button)));
    return QRect(m_player->mapToGlobal(area.topLeft()), area.size());
}

QAccessible::Role TMediaPlayerButtonAccessible::role() const
{
    return QAccessible::PushButton;
}

QAccessible::State TMediaPlayerButtonAccessible::state() const
{
    QAccessible::State state;
    // An invalid button returns early, because the player that is read below may be gone.
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.disabled = !m_player->isButtonDrawnEnabled(m_button);
    state.focusable = m_player->focusPolicy() != Qt::NoFocus;
    state.focused = m_player->hasFocus() && m_player->focusedButton() == m_button;
    state.invisible = !m_player->isVisible();
    return state;
}

void *TMediaPlayerButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast moves the pointer to the action base, which a plain conversion of this to void *
    // would not do.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList TMediaPlayerButtonAccessible::actionNames() const
{
    return {pressAction()};
}

void TMediaPlayerButtonAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction() || !m_player)
        return;
    // Run from the event loop, as a click is: an error box that the command raises must not wait
    // inside the screen reader's request.
    TMediaPlayer *player = m_player;
    // Both values are copied into the call, so it does not need this object to live until then.
    // The player is also the context object: if it is destroyed first, Qt drops the call.
    const TMediaPlayer::TMPBtnType button = m_button;
    QMetaObject::invokeMethod(player, [player, button] { player->click(button); }, Qt::QueuedConnection);
}

QStringList TMediaPlayerButtonAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}
