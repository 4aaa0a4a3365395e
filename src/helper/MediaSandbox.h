#pragma once

#include <QStringList>

namespace mci {

// The media helper's confinement. The helper parses and decodes whatever file it is given, so that a
// flaw that a file exploits should find little to do: once GStreamer is initialised the helper reads
// only the system's libraries, plugins and settings and its own caches, talks to the player over the
// channels it was given alone (its sound and pictures go to the player, never to the sound server or
// the display), signals no process but itself, changes no file's mode, owner or times, and needs to
// write no file, start no program and reach no socket. Landlock holds it to that for files, seccomp
// for system calls (an allowlist: a call that it does not know ends the helper, and its error output
// says which), limits for memory; it has no capabilities, ends with the player and is the first
// process that the kernel's out-of-memory killer takes. What the kernel does not offer is left out and
// said on the log category zamrel.sandbox.
class MediaSandbox
{
public:
    // Has the kernel end the helper the moment the player (its parent) ends, and ends it now if the
    // player has already, which the player's end of their channel shows: the helper has nothing to do
    // without the player, and one that lived on would be a process of an exploit's own. Call this
    // first of all.
    static bool endWithPlayer(int channel);

    // Confines the calling process for good, and names what of it is not in force. Landlock binds
    // only the calling thread and the threads that it starts afterwards: call this before the process
    // starts any thread.
    static QStringList confine();
};

} // namespace mci
