#pragma once

#include "MediaChannel.h"
#include "SoundOutput.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace mci {

// The player's way to the sound output: its module (zamrel-sound-output.so, which links the sound
// server's client library) is loaded the first time an output is asked for, once the window is
// painted, and stays loaded for the rest of the run.
class SoundOutputLoader
{
public:
    // The module in folder, where the media helper is installed.
    explicit SoundOutputLoader(const QString &folder);

    // An output that serves the channel; none when the module cannot be loaded, which the helper's
    // first stream then reports.
    std::unique_ptr<SoundOutput> load(MediaChannel channel, SoundOutput::Violation onViolation);

private:
    QLibrary m_module;
};

} // namespace mci
