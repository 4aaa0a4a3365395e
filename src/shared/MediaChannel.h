#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace mci {

// One end of the socket pair between the player and its media helper: records of up to
// MaxRecordSize bytes, each whole or not at all (SOCK_SEQPACKET), and with a record, at most one open
// descriptor (SCM_RIGHTS) that arrives with it. Neither end waits unless asked to. The messages that
// the records hold are MediaEndpoint's.
class MediaChannel
{
public:
    // The longest record either side sends or takes: a file name of the longest path the system
    // allows is well inside it.
    static constexpr int MaxRecordSize = 64 * 1024;

    // One record taken from the channel, in the taker's buffer; its descriptor, if any, is the
    // taker's.
    struct Received
    {
        enum Status { Record, NothingYet, Closed, Malformed };
        Status status = NothingYet;
        QByteArrayView record;
        UniqueFd descriptor;
    };

    MediaChannel() = default;
    explicit MediaChannel(int socket) : m_socket(socket) {}
    explicit MediaChannel(UniqueFd socket) : m_socket(std::move(socket)) {}
    // The player's end, closed on exec, and the helper's end, which its program inherits.
    static std::pair<MediaChannel, MediaChannel> makePair();

    bool isValid() const { return m_socket.isValid(); }
    int socket() const { return m_socket.get(); }
    // Closes the channel: the other end reads its end.
    void close() { m_socket.reset(); }
    // Gives the socket up to the caller, who closes it.
    int release() { return m_socket.release(); }

    // Sends record, with a copy of descriptor unless it is -1. While the other end has not taken
    // enough of what came before, waits up to waitMs for room; false (with errno set) when the
    // record did not go.
    bool send(const QByteArray &record, int descriptor = -1, int waitMs = 0);
    // Waits up to milliseconds (-1: without end) until a record or the channel's end can be read.
    bool waitUntilReadable(int milliseconds) const;
    // The next record, into buffer (made room for MaxRecordSize bytes once), without waiting. A record
    // that is too long, or whose descriptors did not fit, is Malformed (and such descriptors are
    // closed): the other end does not speak the protocol.
    Received receive(QByteArray &buffer);

private:
    bool waitFor(short events, int milliseconds) const;

    UniqueFd m_socket;
};

} // namespace mci
