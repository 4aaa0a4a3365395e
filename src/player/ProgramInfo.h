#pragma once

#include <QString>

// Facts about the program that several windows show: its website, its authors and their addresses;
// and the name the desktop knows it by.
namespace ProgramInfo {

// How the program calls itself in the titles of its windows.
inline const QString name = QStringLiteral("Zamrel player");

// Stored as a bare host name; the web-link command makes the address a browser opens from it.
inline const QString website = QStringLiteral("www.zamrel.example");

inline const QString firstAuthor = QStringLiteral("Ján Zámek");
inline const QString secondAuthor = QStringLiteral("Eva Relová");

inline const QString firstAuthorMail = QStringLiteral("jan@zamrel.example");
inline const QString secondAuthorMail = QStringLiteral("eva@zamrel.example");
inline const QString organisationMail = QStringLiteral("info@zamrel.example");

// The launcher entry's id (its file's name without ".desktop"), by which the desktop knows the program.
inline const QString desktopEntry = QStringLiteral(ZAMREL_APP_ID);

} // namespace ProgramInfo
