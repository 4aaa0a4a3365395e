#pragma once

#include <seccomp.h>
#include <sys/types.h>

namespace mci {

// The system calls that the confined media helper makes, as seccomp rules over a filter whose default
// ends the helper. What GStreamer, GLib, ORC, Qt Core, glibc and the decoders of Debian's plugins call
// while they play is allowed, where it touches another process only for the helper itself; what they
// try and do without (writing files, sockets, starting programs) is refused with the error that they
// expect. Anything else is a call that playing never makes.
class SyscallAllowlist
{
public:
    // Adds the rules to the filter for the process `self`; 0, or libseccomp's negative errno.
    static int addTo(scmp_filter_ctx filter, pid_t self);

    // For a call that the filter sent to the handler of SIGSYS: which of its arguments names the process
    // or thread that it acts on, where the filter allows it for the helper itself; -1 for any other call.
    // Such a call made for the calling thread by its id is made again with 0, which names the same
    // thread. Async-signal-safe.
    static int threadArgumentOf(long call, const long arguments[6]);
};

} // namespace mci
