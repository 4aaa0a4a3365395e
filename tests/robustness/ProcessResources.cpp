#include "ProcessResources.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

int entryCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

qint64 statusField(const QByteArray &status, const char *field)
{
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(field)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

ProcessResources ProcessResources::now()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    const QByteArray text = status.readAll();
    ProcessResources resources;
    // Listing /proc/self/fd opens one descriptor of its own, counted the same way every time.
    resources.descriptors = entryCount(QStringLiteral("/proc/self/fd"));
    resources.threads = int(statusField(text, "Threads"));
    resources.residentKiB = statusField(text, "VmRSS");
    return resources;
}
