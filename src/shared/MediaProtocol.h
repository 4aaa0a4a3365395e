#pragma once

#include "MediaDevice.h"

#include <QDataStream>

namespace mci {

// What the player and its media helper say to each other: the player writes requests to the helper's
// standard input, the helper answers each with one reply on its standard output and sends a notice
// there whenever a play ends. Every message is one QDataStream record, written in one piece.
namespace MediaProtocol {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

// Open is followed by the file's name, the open's serial number, which the helper's notices carry, and
// why the player could not open the file; Prepare by the file's name and the same reason; the others
// by nothing. An empty reason means that the open file has come over the helper's descriptor socket
// (DescriptorSocket) just before the request: the helper reads no file by its name.
enum class Request : quint8 { Open, Prepare, Close, Play, Pause, Resume, Stop, SeekToStart, Mode, Position, Length };

// Reply: the device's state, then the command's result (a code, a mode, milliseconds).
// Failure: the device's state, then the message of the error the command threw.
// Notice: the serial number of the open whose play ended, then the notice.
enum class Message : quint8 { Reply, Failure, Notice };

// What the device is after each command.
struct DeviceState
{
    bool isOpen = false;
    Capabilities capabilities;
    int lastError = 0;
};

} // namespace MediaProtocol

QDataStream &operator<<(QDataStream &stream, const MediaProtocol::DeviceState &state);
QDataStream &operator>>(QDataStream &stream, MediaProtocol::DeviceState &state);

} // namespace mci
