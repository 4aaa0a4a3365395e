#pragma once

#include "MediaEndpoint.h"
#include "MediaRecord.h"

#include <QList>
#include <QString>

#include <variant>

namespace mci {

// The sound of the files goes from the helper to the player on channels of its own: the helper's
// sound sink makes a channel for each stream and hands the player its end in a StreamOpen, on the
// sound channel that the helper was started with; everything else goes on the stream's channel. The
// player answers with StreamOpened and the ring that the samples go through (SoundRing), or with
// StreamFailed, which may come later as well.
namespace SoundStreamProtocol {

// The sounds that the player plays and the helper's sink takes.
constexpr quint32 HighestRate = 384000;
constexpr int MostChannels = 32;
// The longest segment a sink may write at a time, and so the largest ring.
constexpr int LongestSegmentMs = 250;
// The segments that the ring holds.
constexpr int RingSegments = 4;
// How long the player may take to make a stream on the sound server.
constexpr int OpenAnswerMs = 10000;

enum class SampleFormat : quint8 { U8, S16LE, S24LE, S24_32LE, S32LE, F32LE };
// Where a channel is meant to sound; Aux for a channel with no place of its own.
enum class Speaker : quint8 {
    Mono, FrontLeft, FrontRight, FrontCenter, Lfe, RearLeft, RearRight, RearCenter, FrontLeftOfCenter,
    FrontRightOfCenter, SideLeft, SideRight, TopCenter, TopFrontLeft, TopFrontRight, TopFrontCenter,
    TopRearLeft, TopRearRight, TopRearCenter, Aux
};

struct SoundFormat
{
    SampleFormat sampleFormat = SampleFormat::S16LE;
    quint32 rate = 0;
    QList<Speaker> speakers; // one a channel
    quint32 segmentBytes = 0; // what the sink writes at a time
};

// From the helper.
struct StreamOpen // on the sound channel, with the stream's channel
{
    static constexpr quint8 Kind = 0;
    SoundFormat format;
    QString name; // what the stream plays and as what (the mixers' media.name and media.role)
    QString role;
    UniqueFd channel;
    static constexpr auto Descriptor = &StreamOpen::channel;
};
struct StreamDescribe
{
    static constexpr quint8 Kind = 1;
    QString name;
    QString role;
};
struct StreamWritten { static constexpr quint8 Kind = 2; }; // the ring holds new samples
struct StreamStart { static constexpr quint8 Kind = 3; };   // the play has begun: play what the ring holds
struct StreamPause { static constexpr quint8 Kind = 4; };
struct StreamFlush
{
    static constexpr quint8 Kind = 5;
    quint64 upTo = 0; // the samples written before this count are dropped
};

using FromHelper = std::variant<StreamOpen, StreamDescribe, StreamWritten, StreamStart, StreamPause, StreamFlush>;
static_assert(MediaRecord::kindsArePinned<FromHelper>(), "a message's kind is its place in FromHelper");

// From the player.
struct StreamOpened
{
    static constexpr quint8 Kind = 0;
    UniqueFd ring;
    static constexpr auto Descriptor = &StreamOpened::ring;
};
struct StreamFailed
{
    static constexpr quint8 Kind = 1;
    QString message;
};
struct StreamRoom { static constexpr quint8 Kind = 2; }; // samples have left the ring

using FromPlayer = std::variant<StreamOpened, StreamFailed, StreamRoom>;
static_assert(MediaRecord::kindsArePinned<FromPlayer>(), "a message's kind is its place in FromPlayer");

using HelperEnd = MediaEndpoint<FromHelper, FromPlayer>;
using PlayerEnd = MediaEndpoint<FromPlayer, FromHelper>;

} // namespace SoundStreamProtocol

template<> QByteArray MediaRecord::encode(const SoundStreamProtocol::FromHelper &message);
template<> QByteArray MediaRecord::encode(const SoundStreamProtocol::FromPlayer &message);
template<> std::optional<SoundStreamProtocol::FromHelper> MediaRecord::decode<SoundStreamProtocol::FromHelper>(QByteArrayView record);
template<> std::optional<SoundStreamProtocol::FromPlayer> MediaRecord::decode<SoundStreamProtocol::FromPlayer>(QByteArrayView record);

} // namespace mci
