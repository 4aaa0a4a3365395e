/*
 * Carries records, each with at most one descriptor, over a non-blocking SOCK_SEQPACKET pair.
 * Sending and receiving both wrap the caller's bytes in an Envelope for one sendmsg() or recvmsg()
 * call. Only send() with a wait time and waitUntilReadable() ever block, both through poll() in
 * waitFor(), so a reader waits first and then calls receive().
 */
#include "MediaChannel.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace mci {

namespace {

// A record and room for one descriptor beside it.
struct Envelope
{
    explicit Envelope(char *data, std::size_t size) : part{data, size}
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
    }
    // The header points into this very object, so a copy would still refer to the original's
    // buffers.
    Envelope(const Envelope &) = delete;
    Envelope &operator=(const Envelope &) = delete;

    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

} // namespace

std::pair<MediaChannel, MediaChannel> MediaChannel::makePair()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return {};
    // The helper's end stays open across the exec of its program.
    ::fcntl(ends[1], F_SETFD, 0);
    return {MediaChannel(ends[0]), MediaChannel(ends[1])};
}

bool MediaChannel::send(const QByteArray &record, int descriptor, int waitMs)
{
    if (record.size() > MaxRecordSize) {
        errno = EMSGSIZE;
        return false;
    }
    // sendmsg() only reads the record.
    Envelope envelope(const_cast<char *>(record.constData()), std::size_t(record.size()));
    if (descriptor >= 0) {
        cmsghdr *rights = CMSG_FIRSTHDR(&envelope.header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    } else {
        // A zeroed control header is not a valid one, and the system would refuse the message, so
        // a record without a descriptor offers none.
        envelope.header.msg_control = nullptr;
        envelope.header.msg_controllen = 0;
    }
    // One deadline spans all retries: with waitMs 100 and room found after 30 ms but gone again,
    // the next wait gets 70. With 0, a full queue fails at once.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::sendmsg(m_socket.get(), &envelope.header, MSG_DONTWAIT | MSG_NOSIGNAL) == record.size())
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired() || !waitFor(POLLOUT, int(deadline.remainingTime())))
            return false;
    }
}

bool MediaChannel::waitUntilReadable(int milliseconds) const
{
    return waitFor(POLLIN, milliseconds);
}

bool MediaChannel::waitFor(short events, int milliseconds) const
{
    pollfd ready{m_socket.get(), events, 0};
    int result;
    do
        result = ::poll(&ready, 1, milliseconds);
    while (result < 0 && errno == EINTR);
    // A hang-up or socket error counts as ready too, so the caller's next send or receive finds
    // out about it instead of waiting on.
    return result == 1;
}

MediaChannel::Received MediaChannel::receive(QByteArray &buffer)
{
    Received received;
    // One byte more than a record may have, to tell a record that is too long.
    if (buffer.size() != MaxRecordSize + 1)
        buffer.resize(MaxRecordSize + 1);
    Envelope envelope(buffer.data(), std::size_t(buffer.size()));
    ssize_t size;
    do
        size = ::recvmsg(m_socket.get(), &envelope.header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (size < 0 && errno == EINTR);
    if (size < 0) {
        // Any error but an empty queue ends the conversation for the caller.
        received.status = errno == EAGAIN ? Received::NothingYet : Received::Closed;
        return received;
    }
    // Zero bytes with no control data is the other end closing; zero bytes with a descriptor goes
    // on, so that the descriptor is taken and closed.
    if (size == 0 && envelope.header.msg_controllen == 0) {
        received.status = Received::Closed; // a record is never empty
        return received;
    }
    // Descriptors are taken before the record is judged, since those of a malformed one are open
    // in this process too and would leak.
    for (cmsghdr *part = CMSG_FIRSTHDR(&envelope.header); part; part = CMSG_NXTHDR(&envelope.header, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        // On 64-bit Linux the padded control buffer has room for two descriptors, so more than one
        // can arrive; a cmsg_len of 24 gives (24 - 16) / 4 = 2.
        const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
            // Only the first is the record's; any other closes here.
            UniqueFd taken(descriptor);
            if (!received.descriptor.isValid())
                received.descriptor = std::move(taken);
        }
    }
    // A record of 65537 bytes just fills the buffer and fails the size test; a longer one sets
    // MSG_TRUNC.
    const bool cut = (envelope.header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || size > MaxRecordSize;
    if (cut || size == 0) {
        received.descriptor.reset();
        received.status = Received::Malformed;
        return received;
    }
    received.record = QByteArrayView(buffer.constData(), qsizetype(size));
    received.status = Received::Record;
    return received;
}

} // namespace mci
