/*
 * Chooses an access key for each item of a menu level and writes the marked captions back,
 * stripping earlier markers first so that the choice can be repeated at each opening.
 */
#include "AccessKeys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
const QString accessKeyCharacters = QStringLiteral("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// The caption without the "&" that marks its access key ("&&" stands for a plain "&").
QString withoutMarker(const QString &text)
{
    QString caption;
    for (int i = 0; i < text.size(); ++i) {
        // The character after a marker is taken as it stands, so "A && &B" becomes "A & B"; a
        // single "&" at the very end is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        caption += text.at(i);
    }
    return caption;
}

void assignTo(const QList<QAction *> &items)
{
    QStringList captions;
    for (const QAction *item : items)
        captions.append(withoutMarker(item->text()));
    const QStringList marked = AccessKeys::assign(captions);
    for (int i = 0; i < items.size(); ++i)
        items.at(i)->setText(marked.at(i));
}
} // namespace

QStringList AccessKeys::assign(const QStringList &captions)
{
    QString taken;
    QStringList marked;
    for (const QString &caption : captions) {
        QString text = caption;
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        // A caption whose characters are all taken or unsuitable runs through this loop unmarked.
        for (int i = 0; i < caption.size(); ++i) {
            const QChar key = caption.at(i).toUpper();
            if (accessKeyCharacters.contains(key) && !taken.contains(key)) {
                taken += key;
                // Every "&" before this character was doubled.
                const int position = i + int(caption.left(i).count(QLatin1Char('&')));
                // In "A&B" with A taken, B is at 2 with one "&" before it, so the marker goes in
                // at 3 of "A&&B" and gives "A&&&B".
                text.insert(position, QLatin1Char('&'));
                break;
            }
        }
        marked.append(text);
    }
    return marked;
}

void AccessKeys::keepAssigned(QMenuBar *menuBar)
{
    assignTo(menuBar->actions());
    for (QAction *item : menuBar->actions()) {
        if (QMenu *menu = item->menu())
            keepAssigned(menu);
    }
}

void AccessKeys::keepAssigned(QMenu *menu)
{
    // The actions are read at each opening, so items added or renamed since the last one get their
    // keys too.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { assignTo(menu->actions()); });
}
