#pragma once

#include <QStringList>

class QMenu;
class QMenuBar;

// Access keys assigned to the items of a menu level without marked ones: in display order, each
// item takes the first character of its caption whose upper-case form is a digit or a letter A–Z
// that no earlier item has taken (letters with diacritics never qualify). It is shown underlined.
class AccessKeys
{
public:
    // The captions with their access keys marked by "&".
    static QStringList assign(const QStringList &captions);

    // Assigns the keys of the menu bar now, and of each menu whenever it opens.
    static void keepAssigned(QMenuBar *menuBar);
    static void keepAssigned(QMenu *menu);
};
