#pragma once

#include <cmath>
#include <type_traits>

namespace tv::fx {

// One biquad section in direct form I, run with single-precision coefficients from the
// double-precision designs. Memory is the precision of the memory and the sums: float
// for the demo riff and the tuner's band filter, double for the rack modules, because at
// low corners single-precision rounding in the feedback path is loud enough (about -80 dB
// of the signal) to be heard as a noise of its own. A non-finite output gives 0 and
// clears the memory, so one blow-up never sticks.
template <typename Memory>
struct BiquadDf1 {
    static_assert(std::is_same_v<Memory, float> || std::is_same_v<Memory, double>);

    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Memory x1 = 0, x2 = 0, y1 = 0, y2 = 0;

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

    // A non-finite input is taken as 0.
    float process(float in) { return process_finite(std::isfinite(in) ? in : 0.0f); }

    // For an input known to be finite, such as another section's output (always finite).
    float process_finite(float in) {
        const Memory x = in;
        Memory y;
        if constexpr (std::is_same_v<Memory, double>) {
            // The memory's part is summed apart from the new input, so a chain of sections
            // waits on one product and one sum per section rather than on five.
            const double past = (double{b1} * x1 + double{b2} * x2) - (double{a1} * y1 + double{a2} * y2);
            y = double{b0} * x + past;
        } else {
            // The single-precision form sums in the written order, the one its recordings hold.
            y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        }
        const float out = static_cast<float>(y);
        // A blow-up (or an output beyond single precision) clears the memory.
        if (!std::isfinite(out)) {
            clear();
            return 0.0f;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return out;
    }
};

}  // namespace tv::fx
