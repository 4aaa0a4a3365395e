#pragma once

#include "TMediaPlayer.h"

#include <QAccessibleWidget>
#include <QHash>

// What a screen reader sees of the transport bar: a tool bar whose children are its visible
// buttons, each with its name, enabled state, focus mark and press action.
class TMediaPlayerAccessible : public QAccessibleWidget
{
public:
    explicit TMediaPlayerAccessible(TMediaPlayer *player);
    ~TMediaPlayerAccessible() override;

    // The factory that QAccessible asks for every object; answers for the transport bar only.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

private:
    TMediaPlayer *player() const;

    // The buttons' interfaces, made when first asked for and registered so that they keep their
    // identity for the screen reader; they go with this one.
    mutable QHash<TMediaPlayer::TMPBtnType, QAccessible::Id> m_buttons;
};
