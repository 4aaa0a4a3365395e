#include "SyscallTrap.h"

#include "SyscallAllowlist.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace mci {

namespace {

// The system calls' names, looked up while the helper may still allocate: the report of a call that
// the filter does not allow is written from a signal handler.
constexpr int NamedCalls = 512;
const char *callNames[NamedCalls];

void nameCalls()
{
    for (int call = 0; call < NamedCalls; ++call)
        callNames[call] = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call);
}

char *append(char *end, const char *text)
{
    while (*text)
        *end++ = *text++;
    return end;
}

char *appendNumber(char *end, unsigned number)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0)
        *end++ = digits[--count];
    return end;
}

// The calling thread's registers at a call that the filter sent to the handler: the call's arguments,
// and where its result goes.
#if defined(__x86_64__)
constexpr int ArgumentRegisters[6] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
using Register = greg_t;
Register &registerOf(ucontext_t *context, int index) { return context->uc_mcontext.gregs[index]; }
constexpr int ResultRegister = REG_RAX;
#elif defined(__aarch64__)
constexpr int ArgumentRegisters[6] = {0, 1, 2, 3, 4, 5};
using Register = __u64;
Register &registerOf(ucontext_t *context, int index) { return context->uc_mcontext.regs[index]; }
constexpr int ResultRegister = 0;
#endif

// Makes again a call that one of the helper's threads made for itself by its thread id, with 0 for the
// calling thread; false for any other call.
bool makeForCallingThread(long call, ucontext_t *context)
{
#if defined(__x86_64__) || defined(__aarch64__)
    long arguments[6];
    for (int i = 0; i < 6; ++i)
        arguments[i] = long(registerOf(context, ArgumentRegisters[i]));
    const int thread = SyscallAllowlist::threadArgumentOf(call, arguments);
    if (thread < 0 || int(arguments[thread]) != int(::syscall(SYS_gettid)))
        return false;
    arguments[thread] = 0;
    const int savedErrno = errno;
    const long result = ::syscall(call, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                                  arguments[5]);
    registerOf(context, ResultRegister) = Register(result == -1 ? -errno : result);
    errno = savedErrno;
    return true;
#else
    return false;
#endif
}

// A call that the filter does not allow: one of the helper's threads acting on itself by its id is
// served; anything else is said on the error output, which the player forwards to its own, and ends the
// helper with SIGSYS, which the player's error box names. Async-signal-safe calls only.
void onDisallowedCall(int, siginfo_t *info, void *context)
{
    if (makeForCallingThread(info->si_syscall, static_cast<ucontext_t *>(context)))
        return;
    char line[160];
    char *end = append(line, "zamrel-media-helper: the sandbox ends the helper at a system call that it does not allow: ");
    const unsigned call = unsigned(info->si_syscall);
    end = append(end, call < NamedCalls && callNames[call] ? callNames[call] : "?");
    end = append(end, " (");
    end = appendNumber(end, call);
    end = append(end, ")\n");
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, size_t(end - line));
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGSYS, &byDefault, nullptr);
    ::raise(SIGSYS);
}

} // namespace

bool SyscallTrap::install()
{
    nameCalls();
    struct sigaction action{};
    action.sa_sigaction = onDisallowedCall;
    // Not blocked while it runs, so that raising it there ends the helper at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGSYS, &action, nullptr) == 0;
}

} // namespace mci
