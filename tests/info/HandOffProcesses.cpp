/*
 * Scans the numbered folders under /proc once and counts the xdg-email and xdg-mime processes
 * whose parent is this process.
 */
#include "HandOffProcesses.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

int runningHandOffs()
{
    const QByteArray self = QByteArray::number(getpid());
    int running = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then simply not counted.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so it ends at the last parenthesis.
        const QByteArray line = stat.readAll();
        const int nameStart = line.indexOf('(');
        const int nameEnd = line.lastIndexOf(')');
        if (nameStart < 0 || nameEnd < nameStart)
            continue;
        const QByteArray name = line.mid(nameStart + 1, nameEnd - nameStart - 1);
        // Skipping the parenthesis and the space makes the state entry 0 and the parent entry 1:
        // "812 (xdg-email) S 790 1" gives "S", "790", "1".
        const QList<QByteArray> rest = line.mid(nameEnd + 2).split(' ');
        if (rest.size() > 1 && rest.at(1) == self && (name == "xdg-email" || name == "xdg-mime"))
            ++running;
    }
    return running;
}
