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
#include <sys/socket.h>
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
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

// LeakSanitizer stops the process's threads through ptrace to look for leaks when it ends: the
// AddressSanitizer build of the helper keeps that call, or it would not be checked for leaks.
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
// the plugin registry, the X server's cookie. Not the home folder, /tmp or the runtime folder as a
// whole, where the desktop's document portal shows the user's files, nor the sound server's cookie.
std::vector<std::string> readablePaths()
{
    const std::string home = g_get_home_dir();
    std::vector<std::string> paths = {
        "/usr", "/lib", "/lib64", "/etc", "/proc", "/sys", "/dev/null", "/dev/urandom", "/var/cache/fontconfig",
        GstRegistryCache::preparedDirectory().string(),
        std::string(g_get_user_cache_dir()) + "/gstreamer-1.0",
        std::string(g_get_user_data_dir()) + "/gstreamer-1.0",
        std::getenv("XAUTHORITY") ? environment("XAUTHORITY") : home + "/.Xauthority",
    };
    for (const char *name : {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                             "GST_PLUGIN_SYSTEM_PATH_1_0"}) {
        for (const std::string &folder : split(environment(name), G_SEARCHPATH_SEPARATOR_S))
            paths.push_back(folder);
    }
    return paths;
}

// An X display "HOST:NUMBER" with a host other than none or "unix" is reached over TCP.
bool displayOverTcp()
{
    const std::string display = environment("DISPLAY");
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    return !host.empty() && host != "unix" && host.front() != '/';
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

void restrictWithLandlock(bool tcpNeeded)
{
    const int version = landlockVersion();
    // Saved at once: the log category's first use reads Qt's logging rules, which sets errno.
    const int error = errno;
    if (version < 0) {
        if (error == ENOSYS || error == EOPNOTSUPP)
            qCWarning(lcSandbox, "Landlock is not in force: the kernel does not offer it (%s)", std::strerror(error));
        else
            qCWarning(lcSandbox, "Landlock is not in force: %s", std::strerror(error));
        return;
    }
    RulesetAttributes attributes{};
    attributes.handledAccessFs = fileRightsOf(version);
    if (version < 3)
        qCWarning(lcSandbox, "Landlock %d does not control truncating files", version);
    if (version < 4)
        qCWarning(lcSandbox, "Landlock %d does not control TCP", version);
    else if (tcpNeeded)
        qCWarning(lcSandbox, "Landlock leaves TCP open: the display server is reached over it");
    else
        attributes.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    // Abstract unix sockets stay reachable: X clients connect to the X server's abstract socket first.
    if (version >= 6)
        attributes.scoped = LANDLOCK_SCOPE_SIGNAL;
    else
        qCWarning(lcSandbox, "Landlock %d does not keep signals inside the sandbox", version);

    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, attributesSizeOf(version), 0));
    if (ruleset < 0) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: no ruleset (%s)", std::strerror(refusal));
        return;
    }
    for (const std::string &path : readablePaths())
        allowRead(ruleset, path, attributes.handledAccessFs);
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        const int refusal = errno;
        qCWarning(lcSandbox, "Landlock is not in force: %s", std::strerror(refusal));
    }
    ::close(ruleset);
}

// The calls that playing never needs and that an exploit would reach for: starting programs, looking
// into or changing other processes, the kernel's modules, mounts, namespaces and keys, and the kernel
// interfaces most often found flawed (BPF, perf, userfaultfd, io_uring).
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
};

const unsigned long NamespaceFlags[] = {
    CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET,
};

bool addRules(scmp_filter_ctx filter, bool tcpNeeded)
{
    const uint32_t refused = SCMP_ACT_ERRNO(EPERM);
    for (int call : RefusedCalls) {
        if (seccomp_rule_add(filter, refused, call, 0) != 0)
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
    if (seccomp_rule_add(filter, refused, SCMP_SYS(ioctl), 1, SCMP_A1_64(SCMP_CMP_MASKED_EQ, 0xffffffffu, TIOCSTI)) != 0)
        return false;
    for (int family = 0; family <= AF_MAX; ++family) {
        if (family == AF_UNIX || (tcpNeeded && (family == AF_INET || family == AF_INET6)))
            continue;
        if (seccomp_rule_add(filter, refused, SCMP_SYS(socket), 1, SCMP_A0_32(SCMP_CMP_EQ, family)) != 0)
            return false;
    }
    return seccomp_rule_add(filter, refused, SCMP_SYS(socket), 1, SCMP_A0_32(SCMP_CMP_GT, AF_MAX)) == 0;
}

void restrictWithSeccomp(bool tcpNeeded)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        qCWarning(lcSandbox, "seccomp is not in force: no filter");
        return;
    }
    int error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (error == 0)
        error = addRules(filter, tcpNeeded) ? seccomp_load(filter) : -EINVAL;
    if (error != 0)
        qCWarning(lcSandbox, "seccomp is not in force: %s", std::strerror(-error));
    seccomp_release(filter);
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

void MediaSandbox::confine()
{
    const int threads = threadCount();
    if (threads < 0)
        qCWarning(lcSandbox, "Landlock may miss threads: /proc/self/task cannot be read");
    else if (threads > 1)
        qCWarning(lcSandbox, "Landlock misses threads: %d run already, and it binds only the one that confines",
                  threads);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        const int error = errno;
        qCWarning(lcSandbox, "no_new_privs is not in force: %s", std::strerror(error));
    }
    const bool tcpNeeded = displayOverTcp();
    restrictWithLandlock(tcpNeeded);
    restrictWithSeccomp(tcpNeeded);
}

} // namespace mci
