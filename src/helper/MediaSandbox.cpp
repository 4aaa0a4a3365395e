#include "MediaSandbox.h"

#include "GstRegistryCache.h"
#include "SyscallAllowlist.h"
#include "SyscallTrap.h"
#include "UniqueFd.h"

#include <QLoggingCategory>
#include <glib.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSandbox, "zamrel.sandbox", QtFatalMsg) // silent unless Qt's logging rules turn it on

// Debian 12's kernel headers know Landlock up to its second version; the later rights as the kernel
// defines them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#endif
#ifndef LANDLOCK_ACCESS_NET_CONNECT_TCP
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace mci {

namespace {

// The ruleset's attributes as of Landlock's sixth version. An older kernel is given only the fields
// that it knows, and refuses rights that it does not know: they are left out.
struct RulesetAttributes
{
    __u64 handledAccessFs;
    __u64 handledAccessNet;
    __u64 scoped;
};

int landlockVersion()
{
    return int(::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

__u64 fileRightsOf(int version)
{
    __u64 rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (version >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (version >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

size_t attributesSizeOf(int version)
{
    if (version < 4)
        return offsetof(RulesetAttributes, handledAccessNet);
    if (version < 6)
        return offsetof(RulesetAttributes, scoped);
    return sizeof(RulesetAttributes);
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string &text, const char *separators)
{
    std::vector<std::string> parts;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// What the helper reads after GStreamer's start: libraries, plugins, the system's settings, fonts,
// the plugin registry, its own process's files in /proc and the kernel's figures of the machine there.
// Not the home folder, /tmp or the runtime folder, where the desktop's document portal shows the
// user's files, nor the other processes' files in /proc (their command lines, environments, memory).
std::vector<std::string> readablePaths()
{
    std::vector<std::string> paths = {
        "/usr", "/lib", "/lib64", "/etc", "/proc/self", "/proc/cpuinfo", "/proc/meminfo", "/proc/stat",
        "/proc/sys", "/sys", "/dev/null", "/dev/urandom", "/var/cache/fontconfig",
        GstRegistryCache::preparedDirectory().string(),
        std::string(g_get_user_cache_dir()) + "/gstreamer-1.0",
        std::string(g_get_user_data_dir()) + "/gstreamer-1.0",
    };
    for (const char *name : {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                             "GST_PLUGIN_SYSTEM_PATH_1_0"}) {
        for (const std::string &folder : split(environment(name), G_SEARCHPATH_SEPARATOR_S))
            paths.push_back(folder);
    }
    return paths;
}

void allowRead(int ruleset, const std::string &path, __u64 handled)
{
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    const int error = errno;
    if (!fd.isValid()) {
        if (error != ENOENT && error != ENOTDIR)
            qCWarning(lcSandbox, "Landlock: %s stays unreadable: %s", path.c_str(), std::strerror(error));
        return;
    }
    // Rights of folders are refused for a file.
    struct stat info;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd.get();
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
        rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    rule.allowed_access &= handled;
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock: %s stays unreadable: %s", path.c_str(), std::strerror(refusal));
    }
}

// False when Landlock is not in force at all. What an older Landlock leaves out (truncating, TCP,
// signals, abstract sockets) the seccomp filter refuses as well.
bool restrictWithLandlock()
{
    const int version = landlockVersion();
    // Saved at once: the log category's first use reads Qt's logging rules, which sets errno.
    const int error = errno;
    if (version < 0) {
        if (error == ENOSYS || error == EOPNOTSUPP)
            qCWarning(lcSandbox, "Landlock is not in force: the kernel does not offer it (%s)", std::strerror(error));
        else
            qCWarning(lcSandbox, "Landlock is not in force: %s", std::strerror(error));
        return false;
    }
    RulesetAttributes attributes{};
    attributes.handledAccessFs = fileRightsOf(version);
    if (version < 3)
        qCInfo(lcSandbox, "Landlock %d does not control truncating files: seccomp refuses truncate()", version);
    if (version >= 4)
        attributes.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    else
        qCInfo(lcSandbox, "Landlock %d does not control TCP: seccomp refuses every socket", version);
    if (version >= 6)
        attributes.scoped = LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
    else
        qCInfo(lcSandbox, "Landlock %d does not scope signals: seccomp lets the helper signal only itself", version);

    const UniqueFd ruleset(int(::syscall(SYS_landlock_create_ruleset, &attributes, attributesSizeOf(version), 0)));
    if (!ruleset.isValid()) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: no ruleset (%s)", std::strerror(refusal));
        return false;
    }
    for (const std::string &path : readablePaths())
        allowRead(ruleset.get(), path, attributes.handledAccessFs);
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) == 0;
    if (!restricted) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: %s", std::strerror(refusal));
    }
    return restricted;
}

// Set to 1 in the helper's environment, a call that the allowlist does not know is logged by the kernel
// (its audit records, in dmesg or the journal) and made, where it would end the helper: for finding
// what a new library calls. The sandbox then names the allowlist as not in force.
bool onlyLogsDisallowedCalls()
{
    return environment("ZAMREL_SECCOMP_LOG_ONLY") == "1";
}

bool restrictWithSeccomp(bool logOnly)
{
    if (!logOnly && !SyscallTrap::install()) {
        qCWarning(lcSandbox, "seccomp is not in force: no handler of SIGSYS");
        return false;
    }
    scmp_filter_ctx filter = seccomp_init(logOnly ? SCMP_ACT_LOG : SCMP_ACT_TRAP);
    if (!filter) {
        qCWarning(lcSandbox, "seccomp is not in force: no filter");
        return false;
    }
    // A call of another ABI on the same processor (x32, int 0x80) is outside the list: it ends the
    // whole helper, not only the thread that made it.
    int error = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    if (error == 0)
        error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (error == 0)
        error = SyscallAllowlist::addTo(filter, ::getpid());
    if (error == 0)
        error = seccomp_load(filter);
    if (error != 0)
        qCWarning(lcSandbox, "seccomp is not in force: %s", std::strerror(-error));
    seccomp_release(filter);
    return error == 0;
}

// A decoder that runs away with memory fails its allocation and ends the helper, where it would
// otherwise push the user's programs out into swap; the kernel's out-of-memory killer takes the helper
// before any of them.
//
// The data limit, half the machine's memory, counts what malloc takes. The address space's counts every
// mapping, shared memory too, and the reservations that never become memory: glibc's arena of each
// thread (64 MiB), the threads' stacks, the libraries. Playing a 4096×2160 H.264 video, the helper's
// largest use, it reaches 3.2 GiB of address space for 1.6 GiB of memory on 15 processors (the decoders
// start a thread for each); the limit leaves room for more than twice those reservations beyond the data
// limit. The sanitizers reserve terabytes of address space and take more than the data limit.
constexpr rlim_t AddressSpaceAboveData = rlim_t(4) << 30;

#ifdef ZAMREL_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

bool setLimit(int resource, rlim_t value, const char *name)
{
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) == 0)
        return true;
    const int error = errno;
    qCWarning(lcSandbox, "the %s limit is not in force: %s", name, std::strerror(error));
    return false;
}

bool limitMemory()
{
    if (Sanitized) {
        qCInfo(lcSandbox, "no memory limit under the sanitizers");
        return true;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        qCWarning(lcSandbox, "the memory limit is not in force: the machine's memory is not known");
        return false;
    }
    const rlim_t half = rlim_t(pages) * rlim_t(pageSize) / 2;
    const bool data = setLimit(RLIMIT_DATA, half, "data");
    return setLimit(RLIMIT_AS, half + AddressSpaceAboveData, "address space") && data;
}

// Written while /proc/self may still be written to, before Landlock.
bool comeFirstForTheOomKiller()
{
    const UniqueFd file(::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
    const bool written = file.isValid() && ::write(file.get(), "1000", 4) == 4;
    const int error = errno;
    if (!written)
        qCWarning(lcSandbox, "the out-of-memory killer does not take the helper first: %s", std::strerror(error));
    return written;
}

// A helper of a player run as root would otherwise pass every check of the kernel's that a capability
// opens (reboot, mounts, reading any file, changing owners). The bounding set too, so that nothing
// the helper might start could have them back; dropping from it takes CAP_SETPCAP, which a process
// without capabilities lacks and then has nothing to drop.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, capabilities) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "the capabilities are not known: %s", std::strerror(error));
        return false;
    }
    if (capabilities[CAP_TO_INDEX(CAP_SETPCAP)].effective & CAP_TO_MASK(CAP_SETPCAP)) {
        for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
            if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
                const int error = errno;
                qCWarning(lcSandbox, "capability %d stays in the bounding set: %s", capability, std::strerror(error));
                return false;
            }
        }
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0 || ::syscall(SYS_capget, &header, capabilities) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "the capabilities stay: %s", std::strerror(error));
        return false;
    }
    for (const __user_cap_data_struct &part : capabilities) {
        if (part.effective || part.permitted || part.inheritable) {
            qCWarning(lcSandbox, "the capabilities stay");
            return false;
        }
    }
    return true;
}

int threadCount()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(tasks);
    return count;
}

} // namespace

bool MediaSandbox::endWithPlayer(int channel)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "the helper does not end with the player: %s", std::strerror(error));
        return false;
    }
    // A player that ended before the kernel was asked has closed its end of the channel.
    pollfd player{channel, POLLRDHUP, 0};
    if (::poll(&player, 1, 0) == 1 && (player.revents & (POLLRDHUP | POLLHUP)))
        ::_exit(EXIT_FAILURE);
    return true;
}

QStringList MediaSandbox::confine()
{
    QStringList missing;
    const int threads = threadCount();
    if (threads < 0)
        qCWarning(lcSandbox, "Landlock may miss threads: /proc/self/task cannot be read");
    else if (threads > 1)
        qCWarning(lcSandbox, "Landlock misses threads: %d run already, and it binds only the one that confines",
                  threads);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "no_new_privs is not in force: %s", std::strerror(error));
        missing << QStringLiteral("no_new_privs");
    }
    if (!comeFirstForTheOomKiller())
        missing << QStringLiteral("the out-of-memory killer's first choice");
    if (!dropCapabilities())
        missing << QStringLiteral("dropping the capabilities");
    if (!restrictWithLandlock())
        missing << QStringLiteral("Landlock (the files: the helper may read any of the user's, though seccomp lets it "
                                  "write none)");
    else if (threads != 1)
        missing << QStringLiteral("Landlock on every thread");
    if (!limitMemory())
        missing << QStringLiteral("the memory limit");
    const bool logOnly = onlyLogsDisallowedCalls();
    if (!restrictWithSeccomp(logOnly))
        missing << QStringLiteral("seccomp (the system calls: sockets, signals, programs)");
    else if (logOnly)
        missing << QStringLiteral("seccomp's allowlist (ZAMREL_SECCOMP_LOG_ONLY=1 only logs the calls it does not know)");
    if (missing.isEmpty())
        qCInfo(lcSandbox, "the sandbox is in force: Landlock, seccomp's allowlist, no_new_privs, no capabilities "
                          "and the memory limit");
    return missing;
}

} // namespace mci
