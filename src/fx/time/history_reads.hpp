#pragma once

#include <algorithm>
#include <cstddef>

#include "fx/dsp/delay_history.hpp"

namespace tv::fx {

// DelayHistory::read_cubic with its four neighbours loaded in one stretch when they
// do not wrap the ring (the general read otherwise); the same value.
inline float history_read_cubic(const DelayHistory& h, double delay) {
    const std::size_t n = h.length();
    const std::size_t pos = h.position();
    std::size_t d = DelayHistory::saturate_index(delay);
    if (d >= 2 && d + 2 <= n) {
        const float t = static_cast<float>(delay - static_cast<double>(d));
        const std::size_t back = d + 2;
        const std::size_t first = back <= pos ? pos - back : pos + n - back;
        if (first + 3 < n) {
            const float* x = h.samples().data() + first;
            return DelayHistory::catmull_rom(x[3], x[2], x[1], x[0], t);
        }
    }
    return h.read_cubic(delay);
}

}  // namespace tv::fx
