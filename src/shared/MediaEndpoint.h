#pragma once

#include "MediaChannel.h"
#include "MediaRecord.h"

#include <QString>

#include <cerrno>
#include <optional>
#include <type_traits>
#include <variant>

namespace mci {

// What a receive found besides a message.
struct NothingYet {};
struct ChannelClosed {};
struct ChannelBroken // the other end does not speak the protocol
{
    QString why;
};

template<typename Message>
using Receipt = std::variant<Message, NothingYet, ChannelClosed, ChannelBroken>;

// One side of a conversation over a MediaChannel: sends the messages of its direction (Sent) and
// takes those of the other (Taken), each a variant of the conversation's messages. A message's
// descriptor leaves with it and comes back as its UniqueFd; a message of a kind that must carry one
// and comes without, or of a kind that carries none and comes with one, is broken (and the stray
// descriptor closed). Sends may come from several threads at once; receives from one at a time,
// into the endpoint's one buffer.
template<typename SentMessage, typename TakenMessage>
class MediaEndpoint
{
public:
    using Sent = SentMessage;
    using Taken = TakenMessage;

    MediaEndpoint() = default;
    explicit MediaEndpoint(MediaChannel channel) : m_channel(std::move(channel)) {}

    bool isValid() const { return m_channel.isValid(); }
    int socket() const { return m_channel.socket(); }
    void close() { m_channel.close(); }
    // Waits up to milliseconds (-1: without end) until a message or the channel's end can be read.
    bool waitUntilReadable(int milliseconds) const { return m_channel.waitUntilReadable(milliseconds); }

    // Sends the message and the descriptor it holds, which is closed here once a copy is on its way.
    // Waits up to waitMs for room while the other end has not taken what came before; false when the
    // message did not go, as one that lacks the descriptor it must carry does not.
    bool send(Sent message, int waitMs = 0)
    {
        std::optional<UniqueFd> descriptor = std::visit(
            [](auto &alternative) -> std::optional<UniqueFd> {
                using Message = std::decay_t<decltype(alternative)>;
                UniqueFd *held = MediaRecord::descriptorOf(alternative);
                if (!held)
                    return UniqueFd();
                if (!held->isValid() && MediaRecord::RequiresDescriptor<Message>::value)
                    return std::nullopt;
                return std::move(*held);
            },
            message);
        if (!descriptor) {
            errno = EBADF;
            return false;
        }
        return m_channel.send(MediaRecord::encode(message), descriptor->get(), waitMs);
    }

    // The next message, without waiting.
    Receipt<Taken> receive()
    {
        MediaChannel::Received received = m_channel.receive(m_buffer);
        switch (received.status) {
        case MediaChannel::Received::NothingYet:
            return NothingYet();
        case MediaChannel::Received::Closed:
            return ChannelClosed();
        case MediaChannel::Received::Malformed:
            return ChannelBroken{QStringLiteral("a record that is not the protocol")};
        case MediaChannel::Received::Record:
            break;
        }
        std::optional<Taken> message = MediaRecord::decode<Taken>(received.record);
        if (!message)
            return ChannelBroken{QStringLiteral("a record that is not the protocol")};
        return std::visit(
            [&](auto &alternative) -> Receipt<Taken> {
                using Message = std::decay_t<decltype(alternative)>;
                UniqueFd *held = MediaRecord::descriptorOf(alternative);
                if (!held && received.descriptor.isValid())
                    return ChannelBroken{QStringLiteral("a descriptor that it may not send")};
                if (MediaRecord::RequiresDescriptor<Message>::value && !received.descriptor.isValid())
                    return ChannelBroken{QStringLiteral("a message without the descriptor that it must carry")};
                if (held)
                    *held = std::move(received.descriptor);
                return std::move(*message);
            },
            *message);
    }

private:
    MediaChannel m_channel;
    QByteArray m_buffer; // made room in by the first receive
};

} // namespace mci
