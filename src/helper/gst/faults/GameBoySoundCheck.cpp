#include "GameBoySoundCheck.h"

#include <QFile>

namespace mci {

namespace {

// A GBS file starts with its signature and its version, 1.
constexpr char Signature[] = {'G', 'B', 'S', 1};

} // namespace

bool GameBoySoundCheck::isGameBoySound(int descriptor)
{
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false; // GStreamer reports what keeps the file from being read
    return file.seek(0) && file.read(sizeof Signature) == QByteArray(Signature, sizeof Signature);
}

} // namespace mci
