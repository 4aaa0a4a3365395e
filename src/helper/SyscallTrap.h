#pragma once

namespace mci {

// The handler of SIGSYS, which the seccomp filter raises at a call that it does not allow. A call that
// one of the helper's threads makes on itself by its thread id, which the filter allows only for the
// helper's own process id or 0, is made again for the calling thread. Any other ends the helper with
// SIGSYS, after a line on its error output that names the call: the player forwards it to its own and
// names the signal in its error box.
class SyscallTrap
{
public:
    // Before the filter is loaded: the names of the calls are looked up here, while the helper may
    // still allocate.
    static bool install();
};

} // namespace mci
