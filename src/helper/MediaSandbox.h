#pragma once

#include <QStringList>

namespace mci {

// The media helper's confinement. The helper parses and decodes whatever file it is given, so that a
// flaw that a file exploits should find little to do: once GStreamer is initialised the helper reads
// only the system's libraries, plugins and settings and its own caches, talks to the player over the
// channels it was given alone (its sound and pictures go to the player, never to the sound server or
// the display), signals no process but itself, changes no file's mode, owner or times, and needs to
// write no file, start no program and reach no socket. Landlock holds it to that for files, seccomp
// for system calls, a limit for memory. What the kernel does not offer is left out and said on the
// log category zamrel.sandbox.
class MediaSandbox
{
public:
    // Confines the calling process for good, and names what of it is not in force. Landlock binds
    // only the calling thread and the threads that it starts afterwards: call this before the process
    // starts any thread.
    static QStringList confine();
};

} // namespace mci
