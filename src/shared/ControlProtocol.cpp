#include "ControlProtocol.h"

#include <QDataStream>
#include <QIODevice>


namespace mci::MediaProtocol {

namespace {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

// An enumeration's value as one byte; one out of its range leaves the stream failed.
template<typename Enum>
void readEnum(QDataStream &in, Enum &value, Enum last)
{
    quint8 raw = 0;
    in >> raw;
    if (raw > quint8(last))
        in.setStatus(QDataStream::ReadCorruptData);
    value = Enum(raw);
}

QDataStream &operator<<(QDataStream &out, const DeviceState &state)
{
    const Capabilities &can = state.capabilities;
    return out << state.isOpen << can.canPlay << can.canRecord << can.canEject << can.showsVideo << can.canStep
               << quint8(state.mode) << state.lengthMs << qint32(state.lastError);
}

QDataStream &operator>>(QDataStream &in, DeviceState &state)
{
    Capabilities &can = state.capabilities;
    in >> state.isOpen >> can.canPlay >> can.canRecord >> can.canEject >> can.showsVideo >> can.canStep;
    readEnum(in, state.mode, Mode::Open);
    qint32 lastError = 0;
    in >> state.lengthMs >> lastError;
    if (state.lengthMs < 0)
        in.setStatus(QDataStream::ReadCorruptData);
    state.lastError = lastError;
    return in;
}

// The fields of each message, written and read.
template<typename Stream> void fields(Stream &, const Close &) {}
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
    readEnum(in, ended.notice, Notice::Failure);
    in >> ended.state;
}

void fields(QDataStream &out, const SandboxGaps &gaps) { out << gaps.notInForce; }
void fields(QDataStream &in, SandboxGaps &gaps) { in >> gaps.notInForce; }

QDataStream &operator<<(QDataStream &out, const SoundFormat &format)
{
    out << quint8(format.sampleFormat) << format.rate << quint8(format.speakers.size());
    for (Speaker speaker : format.speakers)
        out << quint8(speaker);
    return out << format.segmentBytes;
}

QDataStream &operator>>(QDataStream &in, SoundFormat &format)
{
    readEnum(in, format.sampleFormat, SampleFormat::F32LE);
    quint8 channels = 0;
    in >> format.rate >> channels;
    format.speakers.resize(channels);
    for (Speaker &speaker : format.speakers)
        readEnum(in, speaker, Speaker::Aux);
    return in >> format.segmentBytes;
}

template<typename Stream> void fields(Stream &, const StreamWritten &) {}
template<typename Stream> void fields(Stream &, const StreamStart &) {}
template<typename Stream> void fields(Stream &, const StreamPause &) {}
template<typename Stream> void fields(Stream &, const StreamOpened &) {}
template<typename Stream> void fields(Stream &, const StreamRoom &) {}

void fields(QDataStream &out, const StreamOpen &open) { out << open.format << open.name << open.role; }
void fields(QDataStream &in, StreamOpen &open) { in >> open.format >> open.name >> open.role; }
void fields(QDataStream &out, const StreamDescribe &describe) { out << describe.name << describe.role; }
void fields(QDataStream &in, StreamDescribe &describe) { in >> describe.name >> describe.role; }
void fields(QDataStream &out, const StreamFlush &flush) { out << flush.upTo; }
void fields(QDataStream &in, StreamFlush &flush) { in >> flush.upTo; }
void fields(QDataStream &out, const StreamFailed &failed) { out << failed.message; }
void fields(QDataStream &in, StreamFailed &failed) { in >> failed.message; }

template<typename Stream> void fields(Stream &, const PictureWindowClosed &) {}

void fields(QDataStream &out, const PictureStreamOpen &open)
{
    out << open.width << open.height << open.displayWidth << open.displayHeight;
}
void fields(QDataStream &in, PictureStreamOpen &open)
{
    in >> open.width >> open.height >> open.displayWidth >> open.displayHeight;
}
void fields(QDataStream &out, const PictureStreamResize &resize)
{
    out << resize.width << resize.height << resize.displayWidth << resize.displayHeight;
}
void fields(QDataStream &in, PictureStreamResize &resize)
{
    in >> resize.width >> resize.height >> resize.displayWidth >> resize.displayHeight;
}
void fields(QDataStream &out, const PictureShow &show)
{
    out << show.slot << show.width << show.height << show.stride << quint8(show.format);
}
void fields(QDataStream &in, PictureShow &show)
{
    in >> show.slot >> show.width >> show.height >> show.stride;
    readEnum(in, show.format, PixelFormat::Bgrx);
}
void fields(QDataStream &out, const PictureStreamTurn &turn) { out << quint8(turn.orientation); }
void fields(QDataStream &in, PictureStreamTurn &turn) { readEnum(in, turn.orientation, PictureOrientation::MirroredTurned270); }
void fields(QDataStream &out, const PictureStreamOpened &opened) { out << opened.slotCount << opened.slotBytes; }
void fields(QDataStream &in, PictureStreamOpened &opened) { in >> opened.slotCount >> opened.slotBytes; }
void fields(QDataStream &out, const PictureReleased &released) { out << released.slot; }
void fields(QDataStream &in, PictureReleased &released) { in >> released.slot; }

// The kind is the message's index in its variant.
template<typename Variant>
QByteArray encodeVariant(const Variant &message)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << quint8(message.index());
    std::visit([&out](const auto &alternative) { fields(out, alternative); }, message);
    return record;
}

template<typename Variant, std::size_t Index = 0>
std::optional<Variant> readAlternative(QDataStream &in, std::size_t kind)
{
    if constexpr (Index == std::variant_size_v<Variant>) {
        return std::nullopt;
    } else {
        if (kind != Index)
            return readAlternative<Variant, Index + 1>(in, kind);
        std::variant_alternative_t<Index, Variant> message;
        fields(in, message);
        return Variant(std::move(message));
    }
}

template<typename Variant>
std::optional<Variant> decodeVariant(const QByteArray &record)
{
    QDataStream in(record);
    in.setVersion(StreamVersion);
    quint8 kind = 0;
    in >> kind;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    std::optional<Variant> message = readAlternative<Variant>(in, kind);
    if (!message || in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return message;
}

} // namespace

QByteArray encode(const Request &request)
{
    return encodeVariant(request);
}

QByteArray encode(const Message &message)
{
    return encodeVariant(message);
}

QByteArray encode(const StreamRequest &request)
{
    return encodeVariant(request);
}

QByteArray encode(const StreamMessage &message)
{
    return encodeVariant(message);
}

QByteArray encode(const PictureRequest &request)
{
    return encodeVariant(request);
}

QByteArray encode(const PictureMessage &message)
{
    return encodeVariant(message);
}

std::optional<PictureRequest> decodePictureRequest(const QByteArray &record)
{
    return decodeVariant<PictureRequest>(record);
}

std::optional<PictureMessage> decodePictureMessage(const QByteArray &record)
{
    return decodeVariant<PictureMessage>(record);
}

std::optional<StreamRequest> decodeStreamRequest(const QByteArray &record)
{
    return decodeVariant<StreamRequest>(record);
}

std::optional<StreamMessage> decodeStreamMessage(const QByteArray &record)
{
    return decodeVariant<StreamMessage>(record);
}

std::optional<Request> decodeRequest(const QByteArray &record)
{
    return decodeVariant<Request>(record);
}

std::optional<Message> decodeMessage(const QByteArray &record)
{
    return decodeVariant<Message>(record);
}

} // namespace mci::MediaProtocol
