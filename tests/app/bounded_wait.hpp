#pragma once

#include <chrono>
#include <thread>

#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::app::test {

// Checks the condition every millisecond until it holds; false after 20 s (longer in the
// sanitizer builds).
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + tv::test::sanitizer_scaled(std::chrono::seconds(20));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tv::app::test
