#pragma once

#include "MediaDevice.h"

#include <QByteArray>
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
constexpr quint32 Version = 2;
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

using Message = std::variant<Hello, Done, Failed, PlayEnded>;

QByteArray encode(const Request &request);
QByteArray encode(const Message &message);
// Nothing when the record is not one whole message of the kind: an unknown kind, a field missing or
// out of range, or bytes left over.
std::optional<Request> decodeRequest(const QByteArray &record);
std::optional<Message> decodeMessage(const QByteArray &record);

} // namespace MediaProtocol

} // namespace mci
