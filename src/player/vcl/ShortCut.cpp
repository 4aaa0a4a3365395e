/*
 * Packs a key and its modifiers into one 16-bit value, with the key code in the low byte, and
 * turns such values into caption text. assign() stores the value as a property of the action and
 * of() reads it back, so a key press converted by fromKeyEvent() is matched by comparing two
 * numbers. The table of named keys serves both directions, from Qt key to code and from code to
 * name.
 */
#include "ShortCut.h"

#include <QAction>
#include <QKeyEvent>

namespace {
struct NamedKey
{
    Qt::Key key;
    quint8 code;
    const char *name;
};

// Return and the keypad's Enter share a code, so a shortcut on one is taken by the other as well.
const NamedKey namedKeys[] = {
    {Qt::Key_Backspace, 0x08, "BkSp"}, {Qt::Key_Tab, 0x09, "Tab"},      {Qt::Key_Return, 0x0D, "Enter"},
    {Qt::Key_Enter, 0x0D, "Enter"},    {Qt::Key_Escape, 0x1B, "Esc"},   {Qt::Key_Space, 0x20, "Space"},
    {Qt::Key_PageUp, 0x21, "PgUp"},    {Qt::Key_PageDown, 0x22, "PgDn"}, {Qt::Key_End, 0x23, "End"},
    {Qt::Key_Home, 0x24, "Home"},      {Qt::Key_Left, 0x25, "Left"},    {Qt::Key_Up, 0x26, "Up"},
    {Qt::Key_Right, 0x27, "Right"},    {Qt::Key_Down, 0x28, "Down"},    {Qt::Key_Insert, 0x2D, "Ins"},
    {Qt::Key_Delete, 0x2E, "Del"},
};

const char *propertyName = "shortCut";

quint8 virtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return quint8(key); // the virtual-key codes of letters and digits are their ASCII codes
    // F1 to F24 become 0x70 to 0x87: F5 gives 0x74, which keyName() turns back into 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return quint8(0x70 + key - Qt::Key_F1);
    for (const NamedKey &named : namedKeys) {
        if (named.key == key)
            return named.code;
    }
    return 0;
}

QString keyName(quint8 code)
{
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return QString(QChar(code));
    if (code >= 0x70 && code <= 0x87)
        return QStringLiteral("F%1").arg(code - 0x70 + 1);
    for (const NamedKey &named : namedKeys) {
        if (named.code == code)
            return QString::fromLatin1(named.name);
    }
    return QString();
}
} // namespace

quint16 ShortCut::make(Qt::Key key, quint16 modifiers)
{
    const quint8 code = virtualKey(key);
    // An unknown key drops its modifiers too, so that pressing Ctrl alone gives 0, no shortcut,
    // and not a bare modifier bit.
    return code == 0 ? 0 : quint16(code | modifiers);
}

quint16 ShortCut::fromKeyEvent(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Other modifiers are ignored, among them the keypad flag, so a 5 typed on the keypad equals
    // the 5 of the top row.
    return make(Qt::Key(event->key()), (modifiers & Qt::ShiftModifier ? Shift : 0)
                                           | (modifiers & Qt::ControlModifier ? Ctrl : 0)
                                           | (modifiers & Qt::AltModifier ? Alt : 0));
}

QString ShortCut::toText(quint16 shortCut)
{
    QString text;
    if (shortCut & Shift)
        text += QLatin1String("Shift+");
    if (shortCut & Ctrl)
        text += QLatin1String("Ctrl+");
    if (shortCut & Alt)
        text += QLatin1String("Alt+");
    return text + keyName(quint8(shortCut & 0xFF));
}

void ShortCut::assign(QAction *item, quint16 shortCut)
{
    item->setProperty(propertyName, shortCut);
    // Shown in the menu, but taken only through the program's own key route: Qt's shortcut map
    // sees it only while the item's own menu is open.
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setShortcut(QKeySequence::fromString(toText(shortCut), QKeySequence::PortableText));
}

quint16 ShortCut::of(const QAction *item)
{
    // An action that was never assigned a shortcut has no such property and reads as 0, a value at
    // which KeyRoute's filter stops before it compares any items.
    return quint16(item->property(propertyName).toUInt());
}
