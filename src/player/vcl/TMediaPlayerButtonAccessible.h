#pragma once

#include "TMediaPlayer.h"

#include <QAccessibleInterface>
#include <QPointer>

// One button of the transport bar as a screen reader sees it: a push button with a Slovak name,
// drawn enabled or not, carrying the focus mark or not, and pressed the way the mouse presses it.
class TMediaPlayerButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TMediaPlayerButtonAccessible(TMediaPlayer *player, TMediaPlayer::TMPBtnType button);

    static QString nameOf(TMediaPlayer::TMPBtnType button);

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    QPointer<TMediaPlayer> m_player;
    TMediaPlayer::TMPBtnType m_button;
};
