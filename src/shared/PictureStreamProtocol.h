#pragma once

#include "MediaEndpoint.h"
#include "MediaRecord.h"

#include <variant>

namespace mci {

// The pictures go from the helper to the player as the sound does, on the picture channel: the
// helper's video sink makes a channel for each stream and hands the player its end in a
// PictureStreamOpen; the player shows the stream in a window of its own and answers with
// PictureStreamOpened and the ring that the pictures go through (PictureRing), or closes the stream's
// channel. When the pictures change size, a PictureStreamResize asks for a new ring in the same
// window, answered the same way; the slots of the ring before are the helper's no longer, and the
// player gives none of them back. A PictureStreamTurn says how the pictures from then on stand (as the
// stream's image-orientation tag says); a stream stands as its pictures lie until one comes, and
// through a resize.
//
// The open, or the last resize, fixes every picture's figures: its width and height, rows of
// width × BytesPerPixel bytes one after the other, and pixels of 32 bits each, blue, green, red and one
// unused byte in memory (GStreamer's BGRx), which the player draws as they are. A picture says only
// which slot holds it.
namespace PictureStreamProtocol {

// The largest picture the player shows (the helper's sink takes no larger), and the largest window
// that shows one at its own size.
constexpr quint32 LargestSide = 8192;
constexpr quint32 LargestDisplaySide = 4 * LargestSide;
constexpr quint32 BytesPerPixel = 4;
// How long the player may take to make a stream's window and ring.
constexpr int OpenAnswerMs = 10000;

// From the helper.
struct PictureStreamOpen // on the picture channel, with the stream's channel
{
    static constexpr quint8 Kind = 0;
    quint32 width = 0;         // of the pictures, in pixels
    quint32 height = 0;
    quint32 displayWidth = 0;  // of the window that shows them at their own size
    quint32 displayHeight = 0;
    UniqueFd channel;
    static constexpr auto Descriptor = &PictureStreamOpen::channel;
};
struct PictureShow // the slot holds a new picture: show it now
{
    static constexpr quint8 Kind = 1;
    quint32 slot = 0;
};
struct PictureStreamResize // the pictures from now on, in the same window
{
    static constexpr quint8 Kind = 2;
    quint32 width = 0;
    quint32 height = 0;
    quint32 displayWidth = 0;
    quint32 displayHeight = 0;
};

// How a picture stands on the screen: turned clockwise from how it lies in its slot, and then, where
// mirrored, flipped left to right (the order of GStreamer's flip-rotate-90: the picture's transpose).
// In quarter turns, in this order: the player counts on it.
enum class PictureOrientation : quint8 {
    Upright, Turned90, Turned180, Turned270, Mirrored, MirroredTurned90, MirroredTurned180, MirroredTurned270
};

struct PictureStreamTurn // the pictures from now on stand so, in the same window
{
    static constexpr quint8 Kind = 3;
    PictureOrientation orientation = PictureOrientation::Upright;
};

using FromHelper = std::variant<PictureStreamOpen, PictureShow, PictureStreamResize, PictureStreamTurn>;
static_assert(MediaRecord::kindsArePinned<FromHelper>(), "a message's kind is its place in FromHelper");

// From the player.
struct PictureStreamOpened // with the ring
{
    static constexpr quint8 Kind = 0;
    quint32 slotCount = 0;
    quint32 slotBytes = 0;
    UniqueFd ring;
    static constexpr auto Descriptor = &PictureStreamOpened::ring;
};
struct PictureReleased // the player no longer reads the slot
{
    static constexpr quint8 Kind = 1;
    quint32 slot = 0;
};
struct PictureWindowClosed { static constexpr quint8 Kind = 2; }; // the user closed the stream's window

using FromPlayer = std::variant<PictureStreamOpened, PictureReleased, PictureWindowClosed>;
static_assert(MediaRecord::kindsArePinned<FromPlayer>(), "a message's kind is its place in FromPlayer");

using HelperEnd = MediaEndpoint<FromHelper, FromPlayer>;
using PlayerEnd = MediaEndpoint<FromPlayer, FromHelper>;

} // namespace PictureStreamProtocol

template<> QByteArray MediaRecord::encode(const PictureStreamProtocol::FromHelper &message);
template<> QByteArray MediaRecord::encode(const PictureStreamProtocol::FromPlayer &message);
template<> std::optional<PictureStreamProtocol::FromHelper> MediaRecord::decode<PictureStreamProtocol::FromHelper>(QByteArrayView record);
template<> std::optional<PictureStreamProtocol::FromPlayer> MediaRecord::decode<PictureStreamProtocol::FromPlayer>(QByteArrayView record);

} // namespace mci
