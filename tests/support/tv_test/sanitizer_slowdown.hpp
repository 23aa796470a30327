#pragma once

// A bounded wait for something that is expected to happen gets a bound that grows with the
// machine: the sanitizer builds run the same code several times slower (the thread sanitizer
// most), a machine loaded beyond its cores gives each thread a share of a core, and
// TV_TEST_TIME_SCALE (a number, e.g. 3) stretches every bound further for a machine slower
// still. A wait stays bounded and ends as soon as its condition holds, so a longer bound costs
// nothing when the program is right. Waits that check something does NOT happen keep their
// plain bound.
//
// The same figure reaches the test scripts through tests/support/time_scale.sh.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tv::test {

#if defined(TV_UNDER_SANITIZER)
inline constexpr int kSanitizerSlowdown = 10;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Whether a test may judge real-time behaviour (dropouts beside a plain client, a delay back
// within a block): not in the sanitizer builds, whose program runs several times slower than
// the one shipped, so a miss there is the instrumentation's. Such tests still run there for
// the sanitizers' reports, and a miss is reported skipped with its figures.
inline constexpr bool kRealTimeJudged = kSanitizerSlowdown == 1;

// How far the machine is loaded beyond its cores now: the one-minute load over the processor
// count, at least 1 and at most 8.
inline double load_factor() {
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(load / cores, 1.0, 8.0);
}

// TV_TEST_TIME_SCALE when it is a number from 1 to 100, else 1.
inline double environment_scale() {
    const char* text = std::getenv("TV_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 100.0) return 1.0;
    return value;
}

// The factor every bound of a wait for a condition is multiplied by.
inline double time_scale() { return kSanitizerSlowdown * environment_scale() * load_factor(); }

template <typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> bound) {
    const double ms = std::chrono::duration<double, std::milli>(bound).count() * time_scale();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms + 0.5));
}

// The older name: every user wanted the machine's bound, not only the sanitizers'.
template <typename Rep, typename Period>
std::chrono::milliseconds sanitizer_scaled(std::chrono::duration<Rep, Period> bound) {
    return scaled(bound);
}

// Checks the condition every poll until it holds or the scaled bound has passed; the last
// check comes after the bound, so a condition that holds just then still counts.
template <typename Condition, typename Rep, typename Period>
bool wait_for(Condition condition, std::chrono::duration<Rep, Period> bound,
              std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(bound);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

// Waits until `value()` has kept one value for a whole `spell` while `alive()` (a count the
// waited-for thread raises as it goes round, e.g. its idle waits) rose at least twice within
// it: that thread went round at least once in the quiet, so it is not merely stuck in one slow
// step. For something that comes in bursts (an editor's frames after a change, which it draws
// only when something shown changed). The bound is scaled; the spell is not: it only has to
// outlast the gap between two of a burst. False when it never went still within the bound.
template <typename Value, typename Alive, typename Rep, typename Period>
bool wait_until_still(Value value, Alive alive, std::chrono::milliseconds spell,
                      std::chrono::duration<Rep, Period> bound,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(bound);
    auto seen = value();
    auto beat = alive();
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(poll);
        const auto now = std::chrono::steady_clock::now();
        if (auto v = value(); !(v == seen)) {
            seen = std::move(v);
            beat = alive();
            since = now;
        } else if (now - since >= spell && alive() >= beat + 2) {
            return true;
        }
        if (now >= deadline) return false;
    }
}

// The same where the waited-for thread has no count of its rounds to show.
template <typename Value, typename Rep, typename Period>
bool wait_until_still(Value value, std::chrono::milliseconds spell, std::chrono::duration<Rep, Period> bound,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    std::uint64_t polls = 0;
    return wait_until_still(value, [&] { return ++polls; }, spell, bound, poll);
}

}  // namespace tv::test
