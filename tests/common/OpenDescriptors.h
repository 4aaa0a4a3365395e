#pragma once

// The descriptors this process has open, read from /proc/self/fd. Listing the folder opens one
// descriptor of its own, counted the same way every time.

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// What each open descriptor refers to (a path, socket:[…], pipe:[…]), or its number when that
// cannot be read.
inline QStringList openDescriptors()
{
    QStringList targets;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &entry : folder.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        targets.append(entry.symLinkTarget().isEmpty() ? entry.fileName() : entry.symLinkTarget());
    return targets;
}

inline int openDescriptorCount()
{
    return int(openDescriptors().size());
}
