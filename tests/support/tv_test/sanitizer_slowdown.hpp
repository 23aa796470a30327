#pragma once

// The sanitizer builds run the same code several times slower (the thread sanitizer most), so a
// bounded wait for something that is expected to happen gets a bound that grows with them. It
// stays bounded; waits that check something does not happen keep their plain bound.

#include <chrono>

namespace tv::test {

#if defined(TV_UNDER_SANITIZER)
inline constexpr int kSanitizerSlowdown = 10;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> sanitizer_scaled(std::chrono::duration<Rep, Period> bound) {
    return bound * kSanitizerSlowdown;
}

}  // namespace tv::test
