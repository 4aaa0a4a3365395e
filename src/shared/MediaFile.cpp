#include "MediaFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <utility>

namespace mci {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file with this identity is no file to play, or nothing.
QString refusalOf(const QString &fileName, const struct stat &info)
{
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("\"%1\" is a folder, not a file.").arg(fileName);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("\"%1\" is not a regular file (it is a device, a pipe or a socket) "
                              "and cannot be played.").arg(fileName);
    return {};
}

} // namespace

MediaFile MediaFile::open(const QString &fileName)
{
    if (fileName.isEmpty())
        return refused(QStringLiteral("No file name was given."));
    const QByteArray localPath = QFile::encodeName(fileName);
    // Looked at before it is opened, so that no device is ever opened.
    struct stat info;
    if (::stat(localPath.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return refused(QStringLiteral("The file \"%1\" does not exist.").arg(fileName));
        return refused(QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(fileName, systemError(errno)));
    }
    if (QString refusal = refusalOf(fileName, info); !refusal.isEmpty())
        return refused(refusal);
    // Not blocking, should a FIFO have taken the file's place meanwhile; the descriptor says what it is.
    UniqueFd descriptor(::open(localPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.isValid())
        return refused(QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(fileName, systemError(errno)));
    return adopt(fileName, std::move(descriptor));
}

MediaFile MediaFile::adopt(const QString &fileName, UniqueFd descriptor)
{
    MediaFile file;
    file.m_descriptor = std::move(descriptor);
    if (::fstat(file.m_descriptor.get(), &file.m_info) != 0)
        return refused(QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(fileName, systemError(errno)));
    if (QString refusal = refusalOf(fileName, file.m_info); !refusal.isEmpty())
        return refused(refusal);
    return file;
}

MediaFile MediaFile::refused(const QString &refusal)
{
    MediaFile file;
    file.m_refusal = refusal;
    return file;
}

} // namespace mci
