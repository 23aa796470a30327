#pragma once

#include <utility>

namespace tv::plugin {

// Runs a method body so that nothing escapes into the host: an exception gives
// the method's fallback. noexcept makes a failure in unwinding end the process.
template <typename R, typename F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return fallback;
    }
}

// Hosts pass reference arguments as plain pointers and may pass null; hide the
// address from the optimiser, which would otherwise assume a reference is never null.
template <typename T>
bool missing(T& ref) {
    T* p = &ref;
    asm("" : "+r"(p));
    return p == nullptr;
}

}  // namespace tv::plugin
