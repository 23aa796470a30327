/*
 * Allocates a zeroed ring and resets it in place.
 */
#include "fx/dsp/delay_history.hpp"

#include <algorithm>

namespace tv::fx {

DelayHistory::DelayHistory(std::size_t length) : samples_(length, 0.0f) {}

void DelayHistory::clear() {
    std::fill(samples_.begin(), samples_.end(), 0.0f);
    // Left stale, write() could never count back to 0.
    nonzero_ = 0;
    position_ = 0;
}

}  // namespace tv::fx
