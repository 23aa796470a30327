// Preloaded after the address sanitizer's runtime into the real host's programs (Ardour, not built
// with the sanitizer), which the sanitizer builds' host check runs on the instrumented bundle.
// There a library's constructor (libgpg-error's bindtextdomain) makes the runtime start inside
// gettext's locked state; the runtime's start looks this symbol up and, when it is missing, reads
// dlerror(), whose message translation takes that same lock, and the host hangs before main. With
// the symbol found there is no error to translate. Demangles nothing: the reports keep the names.

#include <cstddef>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) char* swift_demangle(const char*, std::size_t, char*,
                                                                       std::size_t*, std::uint32_t) {
    return nullptr;
}
