/*
 * Takes a snapshot of this process by picking numbers out of the kernel's status text and counting
 * its open descriptors.
 */
#include "ProcessResources.h"

#include "OpenDescriptors.h"

#include <QFile>
#include <QRegularExpression>

namespace {

qint64 statusField(const QByteArray &status, const char *field)
{
    // Multiline mode lets ^ match at each line, so "Threads:  12" gives 12; a field that is not
    // found gives -1.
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
    resources.descriptors = openDescriptorCount();
    resources.threads = int(statusField(text, "Threads"));
    resources.residentKiB = statusField(text, "VmRSS");
    return resources;
}
