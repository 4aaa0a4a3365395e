#pragma once

#include "UniqueFd.h"

#include <QString>
#include <sys/stat.h>

namespace mci {

// A media file opened for reading, or why it was not. The player opens the file that the user chose
// and hands the open descriptor to its media helper, which reads nothing by name: what is not an
// existing regular file is refused here, before any media code sees it, since a FIFO or a device
// would block the reading thread (and opening a device can have effects of its own).
class MediaFile
{
public:
    MediaFile() = default;
    // Never throws: a file that cannot be opened comes back refused, with the reason for the user.
    static MediaFile open(const QString &fileName);
    // A descriptor that the player opened: taken over, whether or not it is usable.
    static MediaFile adopt(const QString &fileName, UniqueFd descriptor);
    static MediaFile refused(const QString &refusal);

    bool isOpen() const { return m_descriptor.isValid(); }
    int descriptor() const { return m_descriptor.get(); }
    // Gives the descriptor up, as to the message that takes it to the helper.
    UniqueFd takeDescriptor() { return std::move(m_descriptor); }
    // What the file was when it was opened.
    const struct stat &info() const { return m_info; }
    // Empty while the file is open.
    const QString &refusal() const { return m_refusal; }

private:
    UniqueFd m_descriptor;
    struct stat m_info = {};
    QString m_refusal;
};

} // namespace mci
