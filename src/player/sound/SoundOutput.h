#pragma once

#include <QString>

#include <functional>

namespace mci {

// The player's end of the media helper's sound: it takes the streams that the helper's sound sink
// opens on the sound channel and plays them to the sound server (see SoundStreamProtocol's StreamOpen).
// It lives in a module of its own, loaded once the player's window is painted, so that the sound
// server's client library is never on the way to the window.
class SoundOutput
{
public:
    // Told, on a thread of the output's own, when the helper broke the rules of the sound channel:
    // an impossible figure, a message out of place. The output has stopped serving it by then.
    using Violation = std::function<void(const QString &what)>;
    // The module's entry point, by the name FactoryName: an output that serves the channel's socket,
    // which it takes over.
    using Factory = SoundOutput *(*)(int channel, Violation onViolation);
    static constexpr const char *FactoryName = "zamrel_make_sound_output";

    virtual ~SoundOutput() = default;
};

} // namespace mci
