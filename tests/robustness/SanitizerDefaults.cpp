// Run-time options of the sanitizers, compiled into every executable of a sanitizer build so that
// the program, its tests and the fuzzer behave the same however they are started.

extern "C" {

const char *__asan_default_options()
{
    // GLib and GStreamer are built without frame pointers: only the slow unwinder follows an
    // allocation through them back to its caller, which the suppressions and reports need.
    return "detect_leaks=1:fast_unwind_on_malloc=0";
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
