// deny-syscalls CALL... -- COMMAND [ARGUMENT...]: runs the command as on a kernel that lacks the named
// system calls: they fail with ENOSYS, for the command and every process that it starts. Denying
// "seccomp" also refuses prctl(PR_SET_SECCOMP) as such a kernel does, with EINVAL. The name
// "user-namespaces" stands for a kernel that refuses new user namespaces (Debian's
// kernel.unprivileged_userns_clone=0 for an ordinary user): clone and unshare fail with EPERM when
// asked for one, and clone3, whose flags a filter cannot read, is missing.

#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0)
        ++separator;
    if (separator + 1 >= argc) {
        std::fprintf(stderr, "usage: %s CALL... -- COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    for (int i = 1; i < separator; ++i) {
        if (std::string(argv[i]) == "user-namespaces") {
            const scmp_datum_t user = CLONE_NEWUSER;
            if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                 SCMP_A0_64(SCMP_CMP_MASKED_EQ, user, user)) != 0
                || seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 1,
                                    SCMP_A0_64(SCMP_CMP_MASKED_EQ, user, user)) != 0
                || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0)
                return 2;
            continue;
        }
        const int call = seccomp_syscall_resolve_name(argv[i]);
        if (call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0) != 0) {
            std::fprintf(stderr, "%s: no system call %s\n", argv[0], argv[i]);
            return 2;
        }
        if (std::string(argv[i]) == "seccomp"
            && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                SCMP_A0_32(SCMP_CMP_EQ, PR_SET_SECCOMP)) != 0)
            return 2;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::perror("prctl");
        return 1;
    }
    if (const int error = seccomp_load(filter)) {
        std::fprintf(stderr, "%s: seccomp: %s\n", argv[0], std::strerror(-error));
        return 1;
    }
    seccomp_release(filter);
    ::execvp(argv[separator + 1], argv + separator + 1);
    std::perror(argv[separator + 1]);
    return 127;
}
