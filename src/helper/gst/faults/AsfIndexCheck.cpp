#include "AsfIndexCheck.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace mci {

namespace {

using Guid = std::array<uchar, 16>;

// The GUIDs as they are stored in the file (little-endian fields).
constexpr Guid HeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid SimpleIndexObject = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                    0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

// Every object starts with its GUID and its size, the 24 bytes included.
constexpr qint64 ObjectHeaderSize = 24;
// A simple index object: the object header, the file's ID, the entries' time interval, the largest
// packet count, the entry count, then the entries of 6 bytes each.
constexpr qint64 EntryCountOffset = ObjectHeaderSize + 16 + 8 + 4;
constexpr qint64 EntrySize = 6;
// The demuxer reads no index object larger than this.
constexpr qint64 LargestIndexObject = 5 * 1024 * 1024;

struct Object
{
    Guid guid{};
    quint64 size = 0;
};

bool readObjectAt(QFile &file, qint64 offset, Object &object)
{
    uchar bytes[ObjectHeaderSize];
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(bytes), ObjectHeaderSize) != ObjectHeaderSize)
        return false;
    std::memcpy(object.guid.data(), bytes, object.guid.size());
    object.size = qFromLittleEndian<quint64>(bytes + 16);
    return true;
}

} // namespace

bool AsfIndexCheck::hasImpossibleIndex(int descriptor)
{
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false; // GStreamer reports what keeps the file from being read
    Object header;
    if (!readObjectAt(file, 0, header) || header.guid != HeaderObject)
        return false;

    // The index objects follow the data object, which follows the header.
    const qint64 fileSize = file.size();
    Object data;
    if (header.size > quint64(fileSize) || !readObjectAt(file, qint64(header.size), data))
        return false;
    quint64 offset = header.size + data.size;
    Object object;
    while (offset < quint64(fileSize) && readObjectAt(file, qint64(offset), object)) {
        if (object.size < quint64(ObjectHeaderSize) || object.size > quint64(LargestIndexObject))
            return false;
        if (object.guid == SimpleIndexObject) {
            uchar count[4];
            if (file.seek(qint64(offset) + EntryCountOffset) && file.read(reinterpret_cast<char *>(count), 4) == 4
                && qFromLittleEndian<quint32>(count) > LargestIndexObject / EntrySize)
                return true;
        }
        offset += object.size;
    }
    return false;
}

} // namespace mci
