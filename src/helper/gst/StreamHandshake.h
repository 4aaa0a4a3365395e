#pragma once

#include "MediaChannel.h"
#include "MediaEndpoint.h"
#include "Overloaded.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <variant>

namespace mci {

// How both sinks open a stream on the player's output: a channel of the stream's own, whose other end
// goes to the player with the open on the output's channel, then the player's answer on the stream's
// channel within the conversation's answer time. Endpoint is the helper's end of the conversation;
// its failures are told in the output's words. Open and answer run on GStreamer's threads, each
// stream's on one at a time.
template<typename Endpoint>
class StreamHandshake
{
public:
    struct Words
    {
        QString noChannel; // the stream's channel cannot be made
        QString gone;      // the player is not there, or does not keep to the protocol
        QString noAnswer;  // told the seconds that it waited
    };
    // What a message of the player's is to the stream being opened.
    enum class Reply { Answer, BeforeTheAnswer, OutOfPlace };

    StreamHandshake(std::shared_ptr<Endpoint> output, int answerMs, Words words)
        : m_output(std::move(output)), m_answerMs(answerMs), m_words(std::move(words))
    {
    }

    bool isValid() const { return m_output && m_output->isValid(); }
    const QString &gone() const { return m_words.gone; }

    // Sends open, with the player's end of a new channel as its channel; the stream's end, or an
    // invalid one with failure set.
    template<typename Open>
    Endpoint open(Open open, QString &failure) const
    {
        auto [stream, players] = MediaChannel::makePair();
        if (!stream.isValid()) {
            failure = m_words.noChannel;
            return {};
        }
        open.channel = UniqueFd(players.release());
        if (!m_output->send(std::move(open), m_answerMs)) {
            failure = m_words.gone;
            return {};
        }
        return Endpoint(std::move(stream));
    }

    // Hands each message of the player's to reply, a visitor of the conversation's messages that says
    // what the message is, until the answer comes; failure is set when the player closes the stream,
    // breaks the protocol, says something out of place or lets the time pass.
    template<typename Replies>
    void awaitAnswer(Endpoint &stream, Replies &&reply, QString &failure) const
    {
        const QDeadlineTimer deadline(m_answerMs);
        while (stream.waitUntilReadable(int(deadline.remainingTime())) || !deadline.hasExpired()) {
            const bool answered = std::visit(Overloaded{
                [&](typename Endpoint::Taken &&message) {
                    switch (std::visit(reply, message)) {
                    case Reply::Answer: return true;
                    case Reply::BeforeTheAnswer: return false;
                    case Reply::OutOfPlace: break;
                    }
                    failure = m_words.gone;
                    return true;
                },
                [](NothingYet) { return false; },
                [&](ChannelClosed) { failure = m_words.gone; return true; },
                [&](const ChannelBroken &) { failure = m_words.gone; return true; },
            }, stream.receive());
            if (answered)
                return;
        }
        failure = m_words.noAnswer.arg(m_answerMs / 1000);
    }

private:
    std::shared_ptr<Endpoint> m_output;
    int m_answerMs;
    Words m_words;
};

} // namespace mci
