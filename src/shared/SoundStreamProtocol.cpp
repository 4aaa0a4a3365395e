/*
 * Turns the stream messages of both directions into records and back. encode() and decode() hand
 * the whole variant to Coding, while the fields() overloads say what each message type puts into
 * its record. The stream carries no field names, so a writer and its reader must name the same
 * fields in the same order and widths.
 */
#include "SoundStreamProtocol.h"

namespace mci {

namespace SoundStreamProtocol {

namespace {

QDataStream &operator<<(QDataStream &out, const SoundFormat &format)
{
    // A stereo format takes 12 bytes: 1 for the sample format, 4 for the rate, 1 for the channel
    // count, 2 for the speakers and 4 for segmentBytes.
    out << quint8(format.sampleFormat) << format.rate << quint8(format.speakers.size());
    for (Speaker speaker : format.speakers)
        out << quint8(speaker);
    return out << format.segmentBytes;
}

QDataStream &operator>>(QDataStream &in, SoundFormat &format)
{
    MediaRecord::readEnum(in, format.sampleFormat, SampleFormat::F32LE);
    quint8 channels = 0;
    in >> format.rate >> channels;
    // The count is a single byte, so a record can make this list no longer than 255 entries.
    format.speakers.resize(channels);
    for (Speaker &speaker : format.speakers)
        MediaRecord::readEnum(in, speaker, Speaker::Aux);
    return in >> format.segmentBytes;
}

} // namespace

// The fields of each message, written and read; a descriptor goes beside the record.
template<typename Stream> void fields(Stream &, const StreamWritten &) {}
// These messages have no fields, so one template taking a const reference serves both writing and
// reading.
template<typename Stream> void fields(Stream &, const StreamStart &) {}
template<typename Stream> void fields(Stream &, const StreamPause &) {}
template<typename Stream> void fields(Stream &, const StreamOpened &) {}
template<typename Stream> void fields(Stream &, const StreamRoom &) {}

// The channel is left out, since a descriptor number means nothing in another process.
void fields(QDataStream &out, const StreamOpen &open) { out << open.format << open.name << open.role; }
void fields(QDataStream &in, StreamOpen &open) { in >> open.format >> open.name >> open.role; }
void fields(QDataStream &out, const StreamDescribe &describe) { out << describe.name << describe.role; }
void fields(QDataStream &in, StreamDescribe &describe) { in >> describe.name >> describe.role; }
void fields(QDataStream &out, const StreamFlush &flush) { out << flush.upTo; }
void fields(QDataStream &in, StreamFlush &flush) { in >> flush.upTo; }
void fields(QDataStream &out, const StreamFailed &failed) { out << failed.message; }
void fields(QDataStream &in, StreamFailed &failed) { in >> failed.message; }

} // namespace SoundStreamProtocol

namespace SP = SoundStreamProtocol;

template<> QByteArray MediaRecord::encode(const SP::FromHelper &message)
{
    return Coding::encode(message);
}

template<> QByteArray MediaRecord::encode(const SP::FromPlayer &message)
{
    return Coding::encode(message);
}

template<> std::optional<SP::FromHelper> MediaRecord::decode<SP::FromHelper>(QByteArrayView record)
{
    return Coding::decode<SP::FromHelper>(record);
}

template<> std::optional<SP::FromPlayer> MediaRecord::decode<SP::FromPlayer>(QByteArrayView record)
{
    return Coding::decode<SP::FromPlayer>(record);
}

} // namespace mci
