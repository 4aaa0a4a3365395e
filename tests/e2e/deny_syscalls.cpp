// deny-syscalls CALL... -- COMMAND [ARGUMENT...]: runs the command as on a kernel that lacks the named
// system calls: they fail with ENOSYS, for the command and every process that it starts. Denying
// "seccomp" also refuses prctl(PR_SET_SECCOMP) as such a kernel does, with EINVAL.

#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
