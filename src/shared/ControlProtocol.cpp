/*
 * Turns the messages between player and helper into record bytes and back. The fields() overloads
 * stream what each message carries, with the DeviceState operators for the messages that hold a
 * state, and the encode and decode specialisations at the end pass whole message variants to
 * Coding. The streams hold bare values without names, so each writer and its reader must keep the
 * same fields in the same order and widths.
 */
#include "ControlProtocol.h"

namespace mci {

namespace ControlProtocol {

namespace {

QDataStream &operator<<(QDataStream &out, const DeviceState &state)
{
    const Capabilities &can = state.capabilities;
    // Mode goes as one byte and lastError as 32 bits, so the layout does not hang on the size of
    // an enum or an int.
    return out << state.isOpen << can.canPlay << can.canRecord << can.canEject << can.showsVideo << can.canStep
               << quint8(state.mode) << state.lengthMs << qint32(state.lastError);
}

QDataStream &operator>>(QDataStream &in, DeviceState &state)
{
    Capabilities &can = state.capabilities;
    in >> state.isOpen >> can.canPlay >> can.canRecord >> can.canEject >> can.showsVideo >> can.canStep;
    // Mode::Open is the last enumerator, given as the upper bound; a mode added after it has to be
    // named here instead.
    MediaRecord::readEnum(in, state.mode, Mode::Open);
    qint32 lastError = 0;
    in >> state.lengthMs >> lastError;
    // No length is negative, so such a value marks the stream as corrupt, as a failed read does.
    if (state.lengthMs < 0)
        in.setStatus(QDataStream::ReadCorruptData);
    state.lastError = lastError;
    return in;
}

} // namespace

// The fields of each message, written and read; a descriptor goes beside the record.
template<typename Stream> void fields(Stream &, const Close &) {}
// With no fields to fill in, one template taking a const message serves writing and reading alike.
template<typename Stream> void fields(Stream &, const Play &) {}
template<typename Stream> void fields(Stream &, const Pause &) {}
template<typename Stream> void fields(Stream &, const Resume &) {}
template<typename Stream> void fields(Stream &, const Stop &) {}
template<typename Stream> void fields(Stream &, const SeekToStart &) {}
template<typename Stream> void fields(Stream &, const Position &) {}

void fields(QDataStream &out, const Hello &hello) { out << hello.version; }
void fields(QDataStream &in, Hello &hello) { in >> hello.version; }
void fields(QDataStream &out, const Open &open) { out << open.serial << open.fileName << open.refusal; }
void fields(QDataStream &in, Open &open) { in >> open.serial >> open.fileName >> open.refusal; }
void fields(QDataStream &out, const Prepare &prepare) { out << prepare.fileName << prepare.refusal; }
void fields(QDataStream &in, Prepare &prepare) { in >> prepare.fileName >> prepare.refusal; }
void fields(QDataStream &out, const Done &done) { out << done.state << done.result; }
void fields(QDataStream &in, Done &done) { in >> done.state >> done.result; }
void fields(QDataStream &out, const Failed &failed) { out << failed.state << failed.message; }
void fields(QDataStream &in, Failed &failed) { in >> failed.state >> failed.message; }
void fields(QDataStream &out, const PlayEnded &ended) { out << ended.serial << quint8(ended.notice) << ended.state; }
void fields(QDataStream &in, PlayEnded &ended)
{
    in >> ended.serial;
    // Failure is the last Notice, as Open is the last Mode.
    MediaRecord::readEnum(in, ended.notice, Notice::Failure);
    in >> ended.state;
}
void fields(QDataStream &out, const SandboxGaps &gaps) { out << gaps.notInForce; }
void fields(QDataStream &in, SandboxGaps &gaps) { in >> gaps.notInForce; }

} // namespace ControlProtocol

namespace CP = ControlProtocol;

template<> QByteArray MediaRecord::encode(const CP::FromPlayer &message)
{
    return Coding::encode(message);
}

template<> QByteArray MediaRecord::encode(const CP::FromHelper &message)
{
    return Coding::encode(message);
}

template<> std::optional<CP::FromPlayer> MediaRecord::decode<CP::FromPlayer>(QByteArrayView record)
{
    return Coding::decode<CP::FromPlayer>(record);
}

template<> std::optional<CP::FromHelper> MediaRecord::decode<CP::FromHelper>(QByteArrayView record)
{
    return Coding::decode<CP::FromHelper>(record);
}

} // namespace mci
