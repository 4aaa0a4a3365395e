#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QKeyEvent;

// A shortcut stored as one 16-bit value: the key's virtual-key code in the low byte, plus 0x2000 for
// Shift, 0x4000 for Ctrl and 0x8000 for Alt (Ctrl+O is 0x404F). A key press matches a shortcut
// only with exactly its modifiers.
class ShortCut
{
public:
    enum : quint16 { Shift = 0x2000, Ctrl = 0x4000, Alt = 0x8000 };

    // The value of `key` with the given modifier bits, or 0 for a key that has no virtual-key code.
    static quint16 make(Qt::Key key, quint16 modifiers);
    // The value of a key press, or 0 for a key that has no virtual-key code.
    static quint16 fromKeyEvent(const QKeyEvent *event);
    // "Ctrl+O", "Shift+F4": the modifiers' names, then the key's.
    static QString toText(quint16 shortCut);

    // Gives a menu item its shortcut, shown beside it in the menu.
    static void assign(QAction *item, quint16 shortCut);
    static quint16 of(const QAction *item);
};
