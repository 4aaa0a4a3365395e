// A library for LD_PRELOAD that answers Landlock's version query with 2, as Debian 12's kernel (6.1)
// does: the program then builds the ruleset of that version, which the running kernel enforces as such
// (without the rights of later versions, truncating among them). Every other call goes to glibc's.

#include <cstdarg>
#include <dlfcn.h>
#include <linux/landlock.h>
#include <sys/syscall.h>

extern "C" long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long &argument : arguments)
        argument = va_arg(list, long);
    va_end(list);
    if (number == SYS_landlock_create_ruleset && arguments[0] == 0 && arguments[1] == 0
        && arguments[2] == LANDLOCK_CREATE_RULESET_VERSION)
        return 2;
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
    return next(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
