#include "SyscallAllowlist.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <fcntl.h>
#include <linux/sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

namespace mci {

namespace {

struct Rule
{
    int call;
    uint32_t action;
    // Every comparison must hold. libseccomp compares each argument once a rule.
    std::vector<scmp_arg_cmp> conditions = {};
};

constexpr uint32_t Allow = SCMP_ACT_ALLOW;
constexpr uint32_t refuse(int error) { return SCMP_ACT_ERRNO(uint32_t(error)); }

// Comparisons of an argument's lower 32 bits (an int or a flag word), as libseccomp's SCMP_CMP32 makes
// them.
scmp_arg_cmp is(unsigned argument, uint32_t value) { return {argument, SCMP_CMP_EQ, value, 0}; }
scmp_arg_cmp isNot(unsigned argument, uint32_t value) { return {argument, SCMP_CMP_NE, value, 0}; }
// The argument has no bit outside the mask.
scmp_arg_cmp within(unsigned argument, uint32_t mask) { return {argument, SCMP_CMP_MASKED_EQ, ~mask, 0}; }
scmp_arg_cmp hasBits(unsigned argument, uint32_t bits) { return {argument, SCMP_CMP_MASKED_EQ, bits, bits}; }
scmp_arg_cmp lacksBits(unsigned argument, uint32_t bits) { return {argument, SCMP_CMP_MASKED_EQ, bits, 0}; }

// glibc's threads (pthread_create); a fork has no CLONE_VM, a vfork has CLONE_VFORK, a new namespace
// its CLONE_NEW* flag.
constexpr uint32_t ThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM
    | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
// The mapping flags and protections of Chromium's baseline policy: none for huge pages, 32-bit
// addresses, growing stacks or synchronous files.
constexpr uint32_t MappingFlags = MAP_SHARED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE | MAP_FIXED
    | MAP_DENYWRITE | MAP_LOCKED | MAP_POPULATE | MAP_FIXED_NOREPLACE;
constexpr uint32_t Protections = PROT_READ | PROT_WRITE | PROT_EXEC;
// What F_SETFL may set: not O_ASYNC, whose signals go to the owner that F_SETOWN would name.
constexpr uint32_t StatusFlags = O_ACCMODE | O_APPEND | O_NONBLOCK | O_SYNC | O_DSYNC | O_DIRECT | O_LARGEFILE
    | O_NOATIME | O_CLOEXEC;
// An open that writes, makes or empties a file (O_TMPFILE includes O_WRONLY or O_RDWR).
constexpr uint32_t WritingOpenFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC};

// The calls that take a process (or thread) id as their first argument and act on it, allowed for the
// helper itself (its own id, or 0). Any other id comes to the handler of SIGSYS: one of the helper's own
// threads (GLib's thread pool gives each new thread the scheduling of the thread that made it, by the
// new thread's id) is served there, anything else ends the helper. A thread id cannot be told from
// another process's by its value: the ids wrap around.
const int ProcessCalls[] = {
    SCMP_SYS(prlimit64), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_setaffinity), SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_setparam), SCMP_SYS(sched_getscheduler), SCMP_SYS(sched_setscheduler), SCMP_SYS(sched_getattr),
    SCMP_SYS(sched_setattr), SCMP_SYS(sched_rr_get_interval),
};

// Allows call when its argument that names a process is the helper itself: 0 or its process id, and
// where given, the other argument as well.
void allowForItself(std::vector<Rule> &rules, int call, unsigned argument, pid_t self,
                    std::optional<scmp_arg_cmp> also = std::nullopt)
{
    for (uint32_t itself : {uint32_t(0), uint32_t(self)}) {
        Rule rule{call, Allow, {is(argument, itself)}};
        if (also)
            rule.conditions.insert(rule.conditions.begin(), *also);
        rules.push_back(rule);
    }
}

// The calls that send a signal: GStreamer and glibc signal the helper's own threads (abort(), a thread's
// cancellation), never another process; the helper's own is its process id.
const int SignallingCalls[] = {
    SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo),
};

// The table: each call with why it is here. A call that is not in it ends the helper.
std::vector<Rule> rulesFor(pid_t self)
{
    const uint32_t me = uint32_t(self);
    std::vector<Rule> rules = {
        // Memory: malloc's heap and mappings, the libraries and plugins that GStreamer loads as it
        // needs them (their code mapped executable), ORC's compiled code, the threads' stacks.
        {SCMP_SYS(brk), Allow},
        {SCMP_SYS(mmap), Allow, {within(2, Protections), within(3, MappingFlags)}},
        {SCMP_SYS(mprotect), Allow, {within(2, Protections)}},
        {SCMP_SYS(munmap), Allow},
        {SCMP_SYS(mremap), Allow}, // realloc() of a block with a mapping of its own
        // Freeing pages (malloc's trim, an ended thread's stack) and access hints; Chromium's list, and
        // what the sanitizers give their shadow memory.
        {SCMP_SYS(madvise), Allow, {is(2, MADV_NORMAL)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_RANDOM)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_DONTNEED)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_FREE)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_REMOVE)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_DONTDUMP)}},
        {SCMP_SYS(madvise), Allow, {is(2, MADV_NOHUGEPAGE)}},

        // Reading files: the file that is played (passed over the channel), the plugins, the settings
        // and caches that Landlock leaves readable, /proc/self.
        {SCMP_SYS(read), Allow},
        {SCMP_SYS(readv), Allow},
        {SCMP_SYS(pread64), Allow},
        {SCMP_SYS(preadv), Allow},
        {SCMP_SYS(lseek), Allow},
        {SCMP_SYS(fadvise64), Allow}, // readahead hints of a file's source
        {SCMP_SYS(close), Allow},
        {SCMP_SYS(close_range), Allow},
        {SCMP_SYS(fstat), Allow},
        {SCMP_SYS(stat), Allow},
        {SCMP_SYS(lstat), Allow},
        {SCMP_SYS(newfstatat), Allow},
        {SCMP_SYS(statx), Allow},
        {SCMP_SYS(statfs), Allow},  // GLib's file information
        {SCMP_SYS(fstatfs), Allow}, // the same, and glibc's check of /dev/shm
        {SCMP_SYS(access), Allow},
        {SCMP_SYS(faccessat), Allow},
        {SCMP_SYS(faccessat2), Allow},
        {SCMP_SYS(readlink), Allow}, // /proc/self/exe, paths of libraries
        {SCMP_SYS(readlinkat), Allow},
        {SCMP_SYS(getdents64), Allow}, // folders of plugins and fonts
        {SCMP_SYS(getcwd), Allow},
        // Opening to read only: without Landlock or a mount namespace this alone keeps the helper from
        // writing, making or emptying any file. Refused as Landlock refuses it, for what tries and does
        // without (a cache that cannot be written).
        {SCMP_SYS(open), Allow, {within(1, ~uint32_t(O_ACCMODE | O_CREAT | O_TRUNC))}},
        {SCMP_SYS(openat), Allow, {within(2, ~uint32_t(O_ACCMODE | O_CREAT | O_TRUNC))}},
        // openat2's flags are in memory that the filter cannot read; glibc then uses openat.
        {SCMP_SYS(openat2), refuse(ENOSYS)},
        {SCMP_SYS(creat), refuse(EACCES)},
        // Changing the tree of files, which Landlock refuses too and what tries it does without.
        {SCMP_SYS(mkdir), refuse(EACCES)},
        {SCMP_SYS(mkdirat), refuse(EACCES)},
        {SCMP_SYS(rmdir), refuse(EACCES)},
        {SCMP_SYS(unlink), refuse(EACCES)},
        {SCMP_SYS(unlinkat), refuse(EACCES)},
        {SCMP_SYS(rename), refuse(EACCES)},
        {SCMP_SYS(renameat), refuse(EACCES)},
        {SCMP_SYS(renameat2), refuse(EACCES)},
        {SCMP_SYS(link), refuse(EACCES)},
        {SCMP_SYS(linkat), refuse(EACCES)},
        {SCMP_SYS(symlink), refuse(EACCES)},
        {SCMP_SYS(symlinkat), refuse(EACCES)},
        {SCMP_SYS(mknod), refuse(EACCES)},
        {SCMP_SYS(mknodat), refuse(EACCES)},
        // Landlock before its third version does not control it, and the helper never truncates by name.
        {SCMP_SYS(truncate), refuse(EPERM)},
        // The modes, owners, times and extended attributes of files, which Landlock up to its seventh
        // version does not control; GLib's file information asks for the attributes.
        {SCMP_SYS(chmod), refuse(EPERM)},
        {SCMP_SYS(fchmod), refuse(EPERM)},
        {SCMP_SYS(fchmodat), refuse(EPERM)},
        {SCMP_SYS(chown), refuse(EPERM)},
        {SCMP_SYS(fchown), refuse(EPERM)},
        {SCMP_SYS(lchown), refuse(EPERM)},
        {SCMP_SYS(fchownat), refuse(EPERM)},
        {SCMP_SYS(utime), refuse(EPERM)},
        {SCMP_SYS(utimes), refuse(EPERM)},
        {SCMP_SYS(futimesat), refuse(EPERM)},
        {SCMP_SYS(utimensat), refuse(EPERM)},
        {SCMP_SYS(setxattr), refuse(EPERM)},
        {SCMP_SYS(lsetxattr), refuse(EPERM)},
        {SCMP_SYS(fsetxattr), refuse(EPERM)},
        {SCMP_SYS(getxattr), refuse(EPERM)},
        {SCMP_SYS(lgetxattr), refuse(EPERM)},
        {SCMP_SYS(fgetxattr), refuse(EPERM)},
        {SCMP_SYS(listxattr), refuse(EPERM)},
        {SCMP_SYS(llistxattr), refuse(EPERM)},
        {SCMP_SYS(flistxattr), refuse(EPERM)},
        {SCMP_SYS(removexattr), refuse(EPERM)},
        {SCMP_SYS(lremovexattr), refuse(EPERM)},
        {SCMP_SYS(fremovexattr), refuse(EPERM)},

        // Descriptors: duplicates, close-on-exec and non-blocking flags, locks of fontconfig's caches,
        // the seals of the player's rings.
        {SCMP_SYS(dup), Allow},
        {SCMP_SYS(dup2), Allow},
        {SCMP_SYS(dup3), Allow},
        {SCMP_SYS(fcntl), Allow, {is(1, F_GETFD)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_SETFD)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_GETFL)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_SETFL), within(2, StatusFlags)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_DUPFD)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_DUPFD_CLOEXEC)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_GETLK)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_SETLK)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_SETLKW)}},
        {SCMP_SYS(fcntl), Allow, {is(1, F_GET_SEALS)}},
        // Whether a descriptor is a terminal (isatty(), GLib's and Qt's logging): it is not.
        {SCMP_SYS(ioctl), refuse(ENOTTY), {is(1, TCGETS)}},
        {SCMP_SYS(ioctl), refuse(ENOTTY), {is(1, TIOCGWINSZ)}},
        {SCMP_SYS(ioctl), Allow, {is(1, FIONREAD)}}, // how much a channel holds

        // Waiting: GLib's and Qt's event loops, GStreamer's wake-ups, the sound ring's wake-up.
        {SCMP_SYS(poll), Allow},
        {SCMP_SYS(ppoll), Allow},
        {SCMP_SYS(select), Allow},
        {SCMP_SYS(pselect6), Allow},
        {SCMP_SYS(epoll_create1), Allow},
        {SCMP_SYS(epoll_ctl), Allow},
        {SCMP_SYS(epoll_wait), Allow},
        {SCMP_SYS(epoll_pwait), Allow},
        {SCMP_SYS(eventfd2), Allow},
        {SCMP_SYS(pipe2), Allow},
        {SCMP_SYS(futex), Allow},
        {SCMP_SYS(sched_yield), Allow},
        {SCMP_SYS(nanosleep), Allow},
        {SCMP_SYS(clock_nanosleep), Allow},
        {SCMP_SYS(clock_gettime), Allow},
        {SCMP_SYS(clock_getres), Allow},
        {SCMP_SYS(gettimeofday), Allow},
        {SCMP_SYS(time), Allow},
        {SCMP_SYS(restart_syscall), Allow}, // a wait that a signal broke, resumed by the kernel

        // The channels to the player: messages with descriptors (the file, the rings), their end.
        {SCMP_SYS(write), Allow}, // the channels, the sound ring's wake-up, the error output
        {SCMP_SYS(writev), Allow},
        {SCMP_SYS(recvmsg), Allow},
        {SCMP_SYS(sendmsg), Allow},
        {SCMP_SYS(recvfrom), Allow},
        {SCMP_SYS(sendto), Allow},
        {SCMP_SYS(shutdown), Allow},
        {SCMP_SYS(getsockopt), Allow},
        // A pair of connected sockets (GStreamer's wake-ups where it has no eventfd) reaches no one.
        {SCMP_SYS(socketpair), Allow, {is(0, AF_UNIX)}},
        // Any other socket: GLib and the libraries that try one do without.
        {SCMP_SYS(socket), refuse(EPERM)},
        {SCMP_SYS(connect), refuse(EPERM)},

        // Threads: GStreamer's streaming threads, the decoders' worker threads, GLib's and Qt's.
        {SCMP_SYS(clone), Allow, {is(0, ThreadFlags)}},
        // glibc's fork() and system(): refused as Chromium refuses them, for what does without.
        {SCMP_SYS(clone), refuse(EPERM), {lacksBits(0, CLONE_VM)}},
        {SCMP_SYS(fork), refuse(EPERM)},
        {SCMP_SYS(vfork), refuse(EPERM)},
        // clone3's flags are in memory that the filter cannot read. glibc then starts threads with clone.
        {SCMP_SYS(clone3), refuse(ENOSYS)},
        {SCMP_SYS(set_robust_list), Allow},
        {SCMP_SYS(rseq), Allow},
        {SCMP_SYS(set_tid_address), Allow},
        {SCMP_SYS(gettid), Allow},
        {SCMP_SYS(exit), Allow},
        {SCMP_SYS(exit_group), Allow},
        {SCMP_SYS(sched_get_priority_max), Allow},
        {SCMP_SYS(sched_get_priority_min), Allow},
        // Thread names (pthread_setname_np of the calling thread), and whether the helper may be traced.
        {SCMP_SYS(prctl), Allow, {is(0, PR_SET_NAME)}},
        {SCMP_SYS(prctl), Allow, {is(0, PR_GET_NAME)}},
        {SCMP_SYS(prctl), Allow, {is(0, PR_GET_DUMPABLE)}},

        // Signals: handlers, masks (a new thread starts with all blocked), the alternate stacks.
        {SCMP_SYS(rt_sigaction), Allow},
        {SCMP_SYS(rt_sigprocmask), Allow},
        {SCMP_SYS(rt_sigreturn), Allow},
        {SCMP_SYS(sigaltstack), Allow},
        {SCMP_SYS(tkill), refuse(EPERM)}, // obsolete: takes any thread of any process

        // The helper's own figures: ids, the machine (GLib's and the decoders' count of processors,
        // glibc's of memory), its use of resources, random numbers (GLib's hash tables, GStreamer's
        // ids).
        {SCMP_SYS(getpid), Allow},
        {SCMP_SYS(getppid), Allow},
        {SCMP_SYS(getuid), Allow},
        {SCMP_SYS(geteuid), Allow},
        {SCMP_SYS(getgid), Allow},
        {SCMP_SYS(getegid), Allow},
        {SCMP_SYS(getresuid), Allow},
        {SCMP_SYS(getresgid), Allow},
        {SCMP_SYS(getgroups), Allow},
        {SCMP_SYS(uname), Allow},
        {SCMP_SYS(sysinfo), Allow},
        {SCMP_SYS(getrusage), Allow},
        {SCMP_SYS(times), Allow},
        {SCMP_SYS(getrandom), Allow},
        {SCMP_SYS(getcpu), Allow},
        {SCMP_SYS(umask), Allow}, // ORC around the temporary file that it tries for its compiled code
        {SCMP_SYS(getrlimit), Allow}, // the helper's own
        // The memory policy of the helper's own threads: libnuma's start, when FFmpeg's libraries load.
        {SCMP_SYS(get_mempolicy), Allow},
        {SCMP_SYS(set_mempolicy), Allow},
        // libgcrypt's secure memory, which libssh (loaded with FFmpeg's libavformat) sets up as it loads;
        // within RLIMIT_MEMLOCK, as the helper has no capabilities.
        {SCMP_SYS(mlock), Allow},
        {SCMP_SYS(munlock), Allow},

        // What playing never needs and an exploit would reach for first, refused as they have been
        // before the allowlist so that what tries them fails plainly: starting programs, looking into
        // or changing other processes, a process's descriptor, which would reach it past the rules here.
        {SCMP_SYS(execve), refuse(EPERM)},
        {SCMP_SYS(execveat), refuse(EPERM)},
#ifndef ZAMREL_SANITIZED
        {SCMP_SYS(ptrace), refuse(EPERM)},
#endif
        {SCMP_SYS(process_vm_readv), refuse(EPERM)},
        {SCMP_SYS(process_vm_writev), refuse(EPERM)},
        {SCMP_SYS(pidfd_open), refuse(EPERM)},
        {SCMP_SYS(pidfd_getfd), refuse(EPERM)},
        {SCMP_SYS(pidfd_send_signal), refuse(EPERM)},
    };
    for (int call : ProcessCalls)
        allowForItself(rules, call, 0, self);
    // The priority of the helper itself (GStreamer's and the decoders' threads ask or set it); of one of
    // its threads through the handler of SIGSYS, as the calls above.
    allowForItself(rules, SCMP_SYS(getpriority), 1, self, is(0, PRIO_PROCESS));
    allowForItself(rules, SCMP_SYS(setpriority), 1, self, is(0, PRIO_PROCESS));
    for (int call : SignallingCalls) {
        rules.push_back({call, Allow, {is(0, me)}});
        rules.push_back({call, refuse(EPERM), {isNot(0, me)}});
    }
    for (uint32_t flag : WritingOpenFlags) {
        rules.push_back({SCMP_SYS(open), refuse(EACCES), {hasBits(1, flag)}});
        rules.push_back({SCMP_SYS(openat), refuse(EACCES), {hasBits(2, flag)}});
    }
#ifdef ZAMREL_SANITIZED
    // LeakSanitizer stops the helper's threads to look for leaks when it ends: from a tracing thread
    // of its own making, which traces the others and waits for them.
    // The tracer blocks every signal, so that a call that it is refused ends it at once, and the
    // helper waits for it for ever.
    rules.push_back({SCMP_SYS(clone), Allow, {is(0, CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED)}});
    rules.push_back({SCMP_SYS(ptrace), Allow});
    rules.push_back({SCMP_SYS(wait4), Allow});
    rules.push_back({SCMP_SYS(getdents), Allow}); // the threads in /proc/self/task
    rules.push_back({SCMP_SYS(sched_getaffinity), Allow}); // of the tracer itself, by its process id
    rules.push_back({SCMP_SYS(prctl), Allow, {is(0, PR_SET_PTRACER)}});
    rules.push_back({SCMP_SYS(prctl), Allow, {is(0, PR_SET_PDEATHSIG)}});
    rules.push_back({SCMP_SYS(prctl), Allow, {is(0, PR_SET_DUMPABLE)}});
#endif
    return rules;
}

} // namespace

int SyscallAllowlist::threadArgumentOf(long call, const long arguments[6])
{
    if (call == SCMP_SYS(getpriority) || call == SCMP_SYS(setpriority))
        return int(arguments[0]) == PRIO_PROCESS ? 1 : -1;
    return std::find(std::begin(ProcessCalls), std::end(ProcessCalls), call) != std::end(ProcessCalls) ? 0 : -1;
}

int SyscallAllowlist::addTo(scmp_filter_ctx filter, pid_t self)
{
    for (const Rule &rule : rulesFor(self)) {
        if (const int error = seccomp_rule_add_array(filter, rule.action, rule.call, unsigned(rule.conditions.size()),
                                                     rule.conditions.data()))
            return error;
    }
    return 0;
}

} // namespace mci
