/*
 * Presents the transport bar to assistive technology as a tool bar with its shown buttons as
 * children. Child indexes follow the player's current list of shown buttons, while the cache is
 * keyed by button type, so a button keeps its interface when others appear or vanish. The focused
 * button is turned into an index and goes through the same child lookup.
 */
#include "TMediaPlayerAccessible.h"

#include "TMediaPlayerButtonAccessible.h"

TMediaPlayerAccessible::TMediaPlayerAccessible(TMediaPlayer *player)
    : QAccessibleWidget(player, QAccessible::ToolBar)
{
}

TMediaPlayerAccessible::~TMediaPlayerAccessible()
{
    // The button interfaces have no QObject whose end would remove them from the registry, so they
    // are deleted here by id.
    for (QAccessible::Id id : std::as_const(m_buttons))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *TMediaPlayerAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMediaPlayer") && object && object->isWidgetType())
        return new TMediaPlayerAccessible(static_cast<TMediaPlayer *>(object));
    return nullptr;
}

TMediaPlayer *TMediaPlayerAccessible::player() const
{
    return static_cast<TMediaPlayer *>(widget());
}

int TMediaPlayerAccessible::childCount() const
{
    return int(player()->shownButtons().size());
}

QAccessibleInterface *TMediaPlayerAccessible::child(int index) const
{
    const QList<TMediaPlayer::TMPBtnType> shown = player()->shownButtons();
    if (index < 0 || index >= shown.size())
        return nullptr;
    const TMediaPlayer::TMPBtnType button = shown.at(index);
    auto found = m_buttons.constFind(button);
    if (found != m_buttons.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto *buttonInterface = new TMediaPlayerButtonAccessible(player(), button);
    m_buttons.insert(button, QAccessible::registerAccessibleInterface(buttonInterface));
    return buttonInterface;
}

int TMediaPlayerAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // The search covers only interfaces already handed out; a cached button that is now hidden
    // gives -1 from indexOf().
    for (auto it = m_buttons.constBegin(); it != m_buttons.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return int(player()->shownButtons().indexOf(it.key()));
    }
    return -1;
}

QAccessibleInterface *TMediaPlayerAccessible::focusChild() const
{
    if (!player()->hasFocus())
        return nullptr;
    // A focused button that is not shown has index -1, which child() answers with null.
    return child(int(player()->shownButtons().indexOf(player()->focusedButton())));
}
