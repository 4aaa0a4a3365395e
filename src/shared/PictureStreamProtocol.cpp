/*
 * Turns the picture stream's messages into records and back. The encode and decode specialisations
 * hand over to the Coding templates, which write or read the kind byte and then call the fields
 * overload of that message. Each writer and its reader must keep the same field order, since a
 * record names no fields.
 */
#include "PictureStreamProtocol.h"

namespace mci {

namespace PictureStreamProtocol {

// The fields of each message, written and read; a descriptor goes beside the record.
template<typename Stream> void fields(Stream &, const PictureWindowClosed &) {}

// The overloads stay in the messages' own namespace, where the Coding templates find them by
// argument-dependent lookup.
void fields(QDataStream &out, const PictureStreamOpen &open)
{
    // Four 32-bit figures after the kind byte make a record of 17 bytes; with one byte fewer or
    // more, decode returns nothing.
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
void fields(QDataStream &out, const PictureShow &show) { out << show.slot; }
void fields(QDataStream &in, PictureShow &show) { in >> show.slot; }
void fields(QDataStream &out, const PictureStreamTurn &turn) { out << quint8(turn.orientation); }
void fields(QDataStream &in, PictureStreamTurn &turn)
{
    // The last enumerator is the bound: 7 is taken, 8 fails the stream. An orientation added after
    // it must take its place here.
    MediaRecord::readEnum(in, turn.orientation, PictureOrientation::MirroredTurned270);
}
void fields(QDataStream &out, const PictureStreamOpened &opened) { out << opened.slotCount << opened.slotBytes; }
void fields(QDataStream &in, PictureStreamOpened &opened) { in >> opened.slotCount >> opened.slotBytes; }
void fields(QDataStream &out, const PictureReleased &released) { out << released.slot; }
void fields(QDataStream &in, PictureReleased &released) { in >> released.slot; }

} // namespace PictureStreamProtocol

namespace PP = PictureStreamProtocol;

template<> QByteArray MediaRecord::encode(const PP::FromHelper &message)
{
    return Coding::encode(message);
}

template<> QByteArray MediaRecord::encode(const PP::FromPlayer &message)
{
    return Coding::encode(message);
}

template<> std::optional<PP::FromHelper> MediaRecord::decode<PP::FromHelper>(QByteArrayView record)
{
    return Coding::decode<PP::FromHelper>(record);
}

template<> std::optional<PP::FromPlayer> MediaRecord::decode<PP::FromPlayer>(QByteArrayView record)
{
    return Coding::decode<PP::FromPlayer>(record);
}

} // namespace mci
