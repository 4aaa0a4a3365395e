#pragma once

#include "MediaDevice.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

#include <optional>
#include <variant>

namespace mci {

// What the player and its media helper say to each other over their channel (MediaChannel): the
// player sends requests, the helper answers each with one reply and tells the end of every play in a
// notice. Each message is one record of the channel, a kind followed by the fields of its struct; the
// file of an Open or a Prepare travels in the same record, so that the two arrive together or not at
// all. The first message each way is a Hello.
namespace MediaProtocol {

// Changes with any change to the messages below: a helper of another version is refused.
constexpr quint32 Version = 7;
// The longest record either side sends or takes: a file name of the longest path the system allows
// is well inside it.
constexpr int MaxRecordSize = 64 * 1024;

// What the device is after each command and at each notice, so that the player answers questions
// about the open file without asking the helper.
struct DeviceState
{
    bool isOpen = false;
    Capabilities capabilities;
    Mode mode = Mode::NotReady;
    qint64 lengthMs = 0;
    int lastError = 0;
};

struct Hello
{
    quint32 version = Version;
};

// Requests. Open and Prepare come with the file's descriptor, or with the reason why the player could
// not open the file, which the helper's open then throws.
struct Open
{
    quint32 serial = 0; // which the notices of this open carry
    QString fileName;   // for the messages and the sound server's mixers
    QString refusal;
};
struct Prepare
{
    QString fileName;
    QString refusal;
};
struct Close {};
struct Play {};
struct Pause {};
struct Resume {};
struct Stop {};
struct SeekToStart {};
struct Position {};

using Request = std::variant<Hello, Open, Prepare, Close, Play, Pause, Resume, Stop, SeekToStart, Position>;

// Answers and notices.
struct Done
{
    DeviceState state;
    qint64 result = 0; // the command's code, or the position in milliseconds
};
struct Failed
{
    DeviceState state;
    QString message; // of the error that the command threw
};
struct PlayEnded
{
    quint32 serial = 0; // of the open whose play ended
    Notice notice = Notice::Failure;
    DeviceState state;
};
// Right after the helper's Hello, when something of its sandbox is not in force on the running kernel.
struct SandboxGaps
{
    QStringList notInForce; // each by its name
};

using Message = std::variant<Hello, Done, Failed, PlayEnded, SandboxGaps>;

// The sound of the files goes from the helper to the player on channels of its own: the helper's
// sound sink makes a channel for each stream and hands the player its end in a StreamOpen, on the
// sound channel that the helper was started with. The player answers with StreamOpened and the ring
// that the samples go through (SoundRing), or with StreamFailed, which may come later as well.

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

// From the helper, on the stream's channel but the first.
struct StreamOpen
{
    SoundFormat format;
    QString name; // what the stream plays and as what (the mixers' media.name and media.role)
    QString role;
};
struct StreamDescribe
{
    QString name;
    QString role;
};
struct StreamWritten {};         // the ring holds new samples
struct StreamStart {};           // the play has begun: play what the ring holds
struct StreamPause {};
struct StreamFlush
{
    quint64 upTo = 0;            // the samples written before this count are dropped
};

using StreamRequest = std::variant<StreamOpen, StreamDescribe, StreamWritten, StreamStart, StreamPause, StreamFlush>;

// From the player.
struct StreamOpened {};          // with the ring's descriptor
struct StreamFailed
{
    QString message;
};
struct StreamRoom {};            // samples have left the ring

using StreamMessage = std::variant<StreamOpened, StreamFailed, StreamRoom>;

// The pictures go the same way on the picture channel: the helper's video sink makes a channel for
// each stream and hands the player its end in a PictureStreamOpen; the player shows the stream in a
// window of its own and answers with PictureStreamOpened and the ring that the pictures go through
// (PictureRing), or closes the stream's channel. When the pictures change size, a PictureStreamResize
// asks for a new ring in the same window, answered the same way; the slots of the ring before are
// the helper's no longer, and the player gives none of them back. A PictureStreamTurn says how the
// pictures from then on stand (as the stream's image-orientation tag says); a stream stands as its
// pictures lie until one comes, and through a resize.

// How the pixels of a picture lie: 32 bits each, blue, green, red and one unused byte in memory
// (GStreamer's BGRx), which the player draws as it is.
enum class PixelFormat : quint8 { Bgrx };

// From the helper, on the stream's channel but the first.
struct PictureStreamOpen
{
    quint32 width = 0;         // of the pictures, in pixels
    quint32 height = 0;
    quint32 displayWidth = 0;  // of the window that shows them at their own size
    quint32 displayHeight = 0;
};
struct PictureShow             // the slot holds a new picture: show it now
{
    quint32 slot = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint32 stride = 0;        // bytes from one row's start to the next
    PixelFormat format = PixelFormat::Bgrx;
};

struct PictureStreamResize     // the pictures from now on, in the same window
{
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

struct PictureStreamTurn       // the pictures from now on stand so, in the same window
{
    PictureOrientation orientation = PictureOrientation::Upright;
};

using PictureRequest = std::variant<PictureStreamOpen, PictureShow, PictureStreamResize, PictureStreamTurn>;

// From the player.
struct PictureStreamOpened     // with the ring's descriptor
{
    quint32 slotCount = 0;
    quint32 slotBytes = 0;
};
struct PictureReleased         // the player no longer reads the slot
{
    quint32 slot = 0;
};
struct PictureWindowClosed {}; // the user closed the stream's window

using PictureMessage = std::variant<PictureStreamOpened, PictureReleased, PictureWindowClosed>;

QByteArray encode(const Request &request);
QByteArray encode(const Message &message);
QByteArray encode(const StreamRequest &request);
QByteArray encode(const StreamMessage &message);
QByteArray encode(const PictureRequest &request);
QByteArray encode(const PictureMessage &message);
// Nothing when the record is not one whole message of the kind: an unknown kind, a field missing or
// out of range, or bytes left over.
std::optional<Request> decodeRequest(const QByteArray &record);
std::optional<Message> decodeMessage(const QByteArray &record);
std::optional<StreamRequest> decodeStreamRequest(const QByteArray &record);
std::optional<StreamMessage> decodeStreamMessage(const QByteArray &record);
std::optional<PictureRequest> decodePictureRequest(const QByteArray &record);
std::optional<PictureMessage> decodePictureMessage(const QByteArray &record);

} // namespace MediaProtocol

} // namespace mci
