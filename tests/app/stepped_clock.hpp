#pragma once

#include "app/state/monotonic_clock.hpp"

#include <chrono>
#include <memory>

namespace tv::app::test {

// A monotonic clock that moves only when the test steps it.
class SteppedClock {
public:
    MonotonicClock clock() const {
        return [now = now_] { return *now; };
    }
    void advance(std::chrono::duration<double> step) {
        *now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
    }

private:
    std::shared_ptr<MonotonicInstant> now_ = std::make_shared<MonotonicInstant>(std::chrono::hours(1000));
};

}  // namespace tv::app::test
