#pragma once

#include <QProcess>
#include <QStringList>

// The player's video windows on the X server, found by their titles ("clip.avi – Zamrel player").
inline QStringList videoWindows()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral(" Zamrel player$")});
    xdotool.waitForFinished(5000);
    return QString::fromLatin1(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
