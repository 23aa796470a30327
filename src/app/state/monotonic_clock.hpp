#pragma once

#include <chrono>
#include <functional>

namespace tv::app {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Where time-dependent state reads "now"; tests hand in a clock they step by hand.
using MonotonicClock = std::function<MonotonicInstant()>;

inline MonotonicClock system_monotonic_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace tv::app
