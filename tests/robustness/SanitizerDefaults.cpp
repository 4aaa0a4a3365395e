// Run-time options of the sanitizers, compiled into every executable of a sanitizer build so that
// the program, its tests and the fuzzer behave the same however they are started.

extern "C" {

const char *__asan_default_options()
{
    // GStreamer and GLib leave their threads and caches to the end of the process by design.
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0";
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
