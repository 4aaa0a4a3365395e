// Run-time options of the sanitizers, compiled into every executable of a sanitizer build so that
// the program, its tests and the fuzzer behave the same however they are started.

#include <sanitizer/lsan_interface.h>

extern "C" {

const char *__asan_default_options()
{
    return "detect_leaks=1";
}

const char *__lsan_default_options()
{
    return "suppressions=" ZAMREL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

}

namespace {

// What the shared libraries' constructors allocate while the loader starts them (GLib's first block
// of its quark table, for one, which GLib leaves behind on purpose when the table grows) is not
// counted as leaked: their stacks end inside GLib, built without frame pointers, where no
// suppression can tell them apart. The executable's pre-initialisers run before those constructors,
// its own constructors after them, first of all this one.
void ignoreLibraryConstructors()
{
    __lsan_disable();
}

__attribute__((constructor(101))) void countFromTheProgramsOwnStart()
{
    __lsan_enable();
}

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const ignoreFromTheStart)() = ignoreLibraryConstructors;
