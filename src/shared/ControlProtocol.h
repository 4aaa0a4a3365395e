#pragma once

#include "MediaDevice.h"
#include "MediaEndpoint.h"
#include "MediaRecord.h"

#include <QStringList>
#include <QString>

#include <variant>

namespace mci {

// What the player and its media helper say to each other over their channel: the player sends
// commands, the helper answers each with one reply and tells the end of every play in a notice. The
// file of an Open or a Prepare travels in the same record, so that the two arrive together or not at
// all. The first message each way is a Hello.
namespace ControlProtocol {

// Changes with any change to the messages of the three conversations: a helper of another version
// is refused.
constexpr quint32 Version = 8;
// How long either side waits for the other to answer a command, or to take what came before.
constexpr int AnswerMs = 10000;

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
    static constexpr quint8 Kind = 0;
    quint32 version = Version;
};

// From the player. Open and Prepare come with the file's descriptor, or with the reason why the
// player could not open the file, which the helper's open then throws.
struct Open
{
    static constexpr quint8 Kind = 1;
    quint32 serial = 0; // which the notices of this open carry
    QString fileName;   // for the messages and the sound server's mixers
    QString refusal;
    UniqueFd file;
    static constexpr auto OptionalDescriptor = &Open::file;
};
struct Prepare
{
    static constexpr quint8 Kind = 2;
    QString fileName;
    QString refusal;
    UniqueFd file;
    static constexpr auto OptionalDescriptor = &Prepare::file;
};
struct Close { static constexpr quint8 Kind = 3; };
struct Play { static constexpr quint8 Kind = 4; };
struct Pause { static constexpr quint8 Kind = 5; };
struct Resume { static constexpr quint8 Kind = 6; };
struct Stop { static constexpr quint8 Kind = 7; };
struct SeekToStart { static constexpr quint8 Kind = 8; };
struct Position { static constexpr quint8 Kind = 9; };

using FromPlayer = std::variant<Hello, Open, Prepare, Close, Play, Pause, Resume, Stop, SeekToStart, Position>;
static_assert(MediaRecord::kindsArePinned<FromPlayer>(), "a message's kind is its place in FromPlayer");

// From the helper: answers and notices.
struct Done
{
    static constexpr quint8 Kind = 1;
    DeviceState state;
    qint64 result = 0; // the command's code, or the position in milliseconds
};
struct Failed
{
    static constexpr quint8 Kind = 2;
    DeviceState state;
    QString message; // of the error that the command threw
};
struct PlayEnded
{
    static constexpr quint8 Kind = 3;
    quint32 serial = 0; // of the open whose play ended
    Notice notice = Notice::Failure;
    DeviceState state;
};
// Right after the helper's Hello, when something of its sandbox is not in force on the running kernel.
struct SandboxGaps
{
    static constexpr quint8 Kind = 4;
    QStringList notInForce; // each by its name
};

using FromHelper = std::variant<Hello, Done, Failed, PlayEnded, SandboxGaps>;
static_assert(MediaRecord::kindsArePinned<FromHelper>(), "a message's kind is its place in FromHelper");

using PlayerEnd = MediaEndpoint<FromPlayer, FromHelper>;
using HelperEnd = MediaEndpoint<FromHelper, FromPlayer>;

} // namespace ControlProtocol

template<> QByteArray MediaRecord::encode(const ControlProtocol::FromPlayer &message);
template<> QByteArray MediaRecord::encode(const ControlProtocol::FromHelper &message);
template<> std::optional<ControlProtocol::FromPlayer> MediaRecord::decode<ControlProtocol::FromPlayer>(QByteArrayView record);
template<> std::optional<ControlProtocol::FromHelper> MediaRecord::decode<ControlProtocol::FromHelper>(QByteArrayView record);

} // namespace mci
