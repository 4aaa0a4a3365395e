/*
 * Passes open descriptors over a Unix socket pair, each as the control part of a message with one
 * byte of data. makePair() gives both ends; send() fails at once when the queue is full, and
 * waitUntilWritable() lets a caller wait before trying again. An object owns its socket, and a
 * move leaves -1 behind so that the socket is closed once.
 */
#include "DescriptorSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mci {

namespace {

// One byte of data, which a message must have, and room for one descriptor beside it.
struct OneDescriptorMessage
{
    OneDescriptorMessage()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
    }
    // The header points into this object's own members, so the header of a copy would still refer
    // to the original.
    OneDescriptorMessage(const OneDescriptorMessage &) = delete;
    OneDescriptorMessage &operator=(const OneDescriptorMessage &) = delete;

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

} // namespace

std::pair<DescriptorSocket, DescriptorSocket> DescriptorSocket::makePair()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return {};
    // The helper's end stays open across the exec of its program.
    ::fcntl(ends[1], F_SETFD, 0);
    return {DescriptorSocket(ends[0]), DescriptorSocket(ends[1])};
}

DescriptorSocket::DescriptorSocket(DescriptorSocket &&other) noexcept
    : m_socket(std::exchange(other.m_socket, -1))
{
}

DescriptorSocket &DescriptorSocket::operator=(DescriptorSocket &&other) noexcept
{
    if (this != &other) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

DescriptorSocket::~DescriptorSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool DescriptorSocket::send(int descriptor)
{
    OneDescriptorMessage message;
    cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    // MSG_NOSIGNAL makes a closed other end an EPIPE error instead of a SIGPIPE, which by default
    // ends the process.
    return ::sendmsg(m_socket, &message.header, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
}

bool DescriptorSocket::waitUntilWritable(int milliseconds) const
{
    pollfd writable{m_socket, POLLOUT, 0};
    // poll() also reports errors and hang-ups that were not asked for, so its count alone does not
    // prove that the socket is writable.
    return ::poll(&writable, 1, milliseconds) == 1 && (writable.revents & POLLOUT);
}

int DescriptorSocket::receive()
{
    OneDescriptorMessage message;
    if (::recvmsg(m_socket, &message.header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1)
        return -1;
    const cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    if (!rights || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS
        || rights->cmsg_len != CMSG_LEN(sizeof(int))) {
        // MSG_CTRUNC tells that the kernel could not deliver all the control data, as when the
        // process has no descriptor number left.
        errno = (message.header.msg_flags & MSG_CTRUNC) ? EMFILE : EBADMSG;
        return -1;
    }
    int descriptor = -1;
    std::memcpy(&descriptor, CMSG_DATA(rights), sizeof(int));
    return descriptor;
}

} // namespace mci
