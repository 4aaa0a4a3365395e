#include "MediaSandbox.h"

#include "GstRegistryCache.h"

#include <QLoggingCategory>
#include <glib.h>
#include <linux/landlock.h>
#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// LeakSanitizer stops the process's threads through ptrace to look for leaks when it ends: the
// AddressSanitizer build of the helper keeps that call, or it would not be checked for leaks. The
// sanitizers also reserve far more address space than they use, which a memory limit would refuse.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAMREL_LEAK_CHECKED
#endif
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
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    const int error = errno;
    if (fd < 0) {
        if (error != ENOENT && error != ENOTDIR)
            qCWarning(lcSandbox, "Landlock: %s stays unreadable: %s", path.c_str(), std::strerror(error));
        return;
    }
    // Rights of folders are refused for a file.
    struct stat info;
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd;
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    rule.allowed_access &= handled;
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock: %s stays unreadable: %s", path.c_str(), std::strerror(refusal));
    }
    ::close(fd);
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

    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, attributesSizeOf(version), 0));
    if (ruleset < 0) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: no ruleset (%s)", std::strerror(refusal));
        return false;
    }
    for (const std::string &path : readablePaths())
        allowRead(ruleset, path, attributes.handledAccessFs);
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    if (!restricted) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: %s", std::strerror(refusal));
    }
    ::close(ruleset);
    return restricted;
}

// The calls that playing never needs and that an exploit would reach for: starting programs, looking
// into or changing other processes, the kernel's modules, mounts, namespaces and keys, the kernel
// interfaces most often found flawed (BPF, perf, userfaultfd, io_uring), any socket but the pairs the
// channels are made of, and the modes, owners, times and extended attributes of files, which Landlock
// up to its seventh version does not control.
const int RefusedCalls[] = {
    SCMP_SYS(execve), SCMP_SYS(execveat),
#ifndef ZAMREL_LEAK_CHECKED
    SCMP_SYS(ptrace),
#endif
    SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(fsopen), SCMP_SYS(fsconfig),
    SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(move_mount), SCMP_SYS(open_tree), SCMP_SYS(mount_setattr),
    SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(init_module),
    SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load),
    SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(open_by_handle_at),
    SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register), SCMP_SYS(add_key),
    SCMP_SYS(request_key), SCMP_SYS(keyctl),
    // Landlock before its third version does not control it, and the helper never truncates by name.
    SCMP_SYS(truncate),
    SCMP_SYS(socket), SCMP_SYS(connect),
    SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown),
    SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(futimesat), SCMP_SYS(utimensat),
    SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SCMP_SYS(getxattr), SCMP_SYS(lgetxattr),
    SCMP_SYS(fgetxattr), SCMP_SYS(listxattr), SCMP_SYS(llistxattr), SCMP_SYS(flistxattr), SCMP_SYS(removexattr),
    SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr),
    // A process's descriptor would reach it past the rules below.
    SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(tkill),
};

// The calls that send a signal, allowed to the helper's own process only: GStreamer and glibc signal
// the helper's threads (abort(), a thread's cancellation), never another process.
const int SignallingCalls[] = {
    SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo),
};

const unsigned long NamespaceFlags[] = {
    CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET,
};

bool addRules(scmp_filter_ctx filter)
{
    const uint32_t refused = SCMP_ACT_ERRNO(EPERM);
    for (int call : RefusedCalls) {
        if (seccomp_rule_add(filter, refused, call, 0) != 0)
            return false;
    }
    const scmp_datum_t self = scmp_datum_t(::getpid());
    for (int call : SignallingCalls) {
        if (seccomp_rule_add(filter, refused, call, 1, SCMP_A0_32(SCMP_CMP_NE, self)) != 0)
            return false;
    }
    // The same argument cannot be compared twice in one rule: a rule for each flag.
    for (unsigned long flag : NamespaceFlags) {
        if (seccomp_rule_add(filter, refused, SCMP_SYS(clone), 1, SCMP_A0_64(SCMP_CMP_MASKED_EQ, flag, flag)) != 0)
            return false;
    }
    // clone3's flags are in memory that the filter cannot read. glibc then starts threads with clone.
    if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0)
        return false;
    // Typing into the terminal that the helper's error output may still be.
    return seccomp_rule_add(filter, refused, SCMP_SYS(ioctl), 1, SCMP_A1_64(SCMP_CMP_MASKED_EQ, 0xffffffffu, TIOCSTI)) == 0;
}

bool restrictWithSeccomp()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        qCWarning(lcSandbox, "seccomp is not in force: no filter");
        return false;
    }
    int error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (error == 0)
        error = addRules(filter) ? seccomp_load(filter) : -EINVAL;
    if (error != 0)
        qCWarning(lcSandbox, "seccomp is not in force: %s", std::strerror(-error));
    seccomp_release(filter);
    return error == 0;
}

// Half the machine's memory: a decoder that runs away with more fails its allocation and ends the
// helper, where it would otherwise push the user's programs out into swap.
bool limitMemory()
{
#ifdef ZAMREL_LEAK_CHECKED
    qCInfo(lcSandbox, "no memory limit under the sanitizers");
    return true;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        qCWarning(lcSandbox, "the memory limit is not in force: the machine's memory is not known");
        return false;
    }
    const rlim_t half = rlim_t(pages) * rlim_t(pageSize) / 2;
    const rlimit limit{half, half};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "the memory limit is not in force: %s", std::strerror(error));
        return false;
    }
    return true;
#endif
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
    if (!restrictWithLandlock())
        missing << QStringLiteral("Landlock (the files)");
    else if (threads != 1)
        missing << QStringLiteral("Landlock on every thread");
    if (!restrictWithSeccomp())
        missing << QStringLiteral("seccomp (the system calls: sockets, signals, programs)");
    if (!limitMemory())
        missing << QStringLiteral("the memory limit");
    if (missing.isEmpty())
        qCInfo(lcSandbox, "the sandbox is in force: Landlock, seccomp, no_new_privs and the memory limit");
    return missing;
}

} // namespace mci
