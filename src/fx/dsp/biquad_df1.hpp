#pragma once

#include <cmath>

namespace tv::fx {

// One single-precision biquad section in direct form I, run with coefficients from the
// double-precision designs. A non-finite output gives 0 and clears the memory, so one
// blow-up never sticks.
struct BiquadDf1 {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    BiquadDf1() = default;
    template <typename C>
    explicit BiquadDf1(const C& c) {
        set(c);
    }

    template <typename C>
    void set(const C& c) {
        b0 = static_cast<float>(c.b0);
        b1 = static_cast<float>(c.b1);
        b2 = static_cast<float>(c.b2);
        a1 = static_cast<float>(c.a1);
        a2 = static_cast<float>(c.a2);
    }
    void set_identity() { b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; }
    void clear() { x1 = x2 = y1 = y2 = 0; }

    float process(float x) {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (!std::isfinite(y)) {
            clear();
            return 0.0f;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace tv::fx
