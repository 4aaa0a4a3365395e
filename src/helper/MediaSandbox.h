#pragma once

namespace mci {

// The media helper's confinement. The helper parses and decodes whatever file it is given, so that a
// flaw that a file exploits should find little to do: once GStreamer is initialised the helper reads
// only the system's libraries, plugins and settings and its own caches, talks to the display server
// over a unix socket and to the player over the channels it was given (its sound goes to the player,
// never to the sound server), and needs to write no file, start no program and reach no network.
// Landlock holds it to that for files (and TCP and signals), seccomp for system calls. What the
// kernel does not offer is left out and said once on the log category zamrel.sandbox.
class MediaSandbox
{
public:
    // Confines the calling process for good. Landlock binds only the calling thread and the threads
    // that it starts afterwards: call this before the process starts any thread.
    static void confine();
};

} // namespace mci
