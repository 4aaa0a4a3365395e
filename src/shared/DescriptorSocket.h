#pragma once

#include <utility>

namespace mci {

// One end of a socket pair over which open descriptors pass from the player to its media helper
// (SCM_RIGHTS), one a message. Neither end waits unless asked to: the player's user may be typing,
// and a descriptor that the helper is told of has been sent before it is told. The socket holds only
// a few descriptors that the other end has yet to take (the system's datagram queue length).
class DescriptorSocket
{
public:
    DescriptorSocket() = default;
    explicit DescriptorSocket(int socket) : m_socket(socket) {}
    // The player's end, closed on exec, and the helper's end, which its program inherits.
    static std::pair<DescriptorSocket, DescriptorSocket> makePair();

    DescriptorSocket(DescriptorSocket &&other) noexcept;
    DescriptorSocket &operator=(DescriptorSocket &&other) noexcept;
    DescriptorSocket(const DescriptorSocket &) = delete;
    DescriptorSocket &operator=(const DescriptorSocket &) = delete;
    ~DescriptorSocket();

    bool isValid() const { return m_socket >= 0; }
    int socket() const { return m_socket; }

    // Sends a copy of descriptor; false (with errno set) when it cannot go now.
    bool send(int descriptor);
    // Waits up to milliseconds until a descriptor can be sent.
    bool waitUntilWritable(int milliseconds) const;
    // The next descriptor sent, closed on exec; -1 (with errno set) when none has come.
    int receive();

private:
    int m_socket = -1;
};

} // namespace mci
