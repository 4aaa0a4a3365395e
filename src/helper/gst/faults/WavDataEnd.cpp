#include "WavDataEnd.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace mci {

namespace {

// "RIFF", the size of the rest, "WAVE"; then chunks of an identifier and a size, each followed by
// its content and a pad byte where the size is odd.
constexpr qint64 FileHeaderSize = 12;
constexpr qint64 ChunkHeaderSize = 8;
// A WAV file has a handful of chunks before its sound; a file that has more is left to the parser.
constexpr int MostChunksBeforeTheSound = 64;

} // namespace

std::optional<qint64> WavDataEnd::of(int descriptor)
{
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt; // GStreamer reports what keeps the file from being read
    char header[FileHeaderSize];
    if (!file.seek(0) || file.read(header, FileHeaderSize) != FileHeaderSize || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;

    const qint64 fileSize = file.size();
    qint64 offset = FileHeaderSize;
    for (int chunk = 0; chunk < MostChunksBeforeTheSound && offset + ChunkHeaderSize <= fileSize; ++chunk) {
        char chunkHeader[ChunkHeaderSize];
        if (!file.seek(offset) || file.read(chunkHeader, ChunkHeaderSize) != ChunkHeaderSize)
            return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(chunkHeader + 4);
        if (std::memcmp(chunkHeader, "data", 4) == 0) {
            const qint64 soundEnd = offset + ChunkHeaderSize + size;
            const qint64 rest = fileSize - soundEnd;
            if (rest > 0 && rest < ChunkHeaderSize)
                return soundEnd;
            return std::nullopt;
        }
        offset += ChunkHeaderSize + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace mci
