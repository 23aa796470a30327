#pragma once

#include <array>
#include <cstddef>

namespace tv::fx {

// Four-phase windowed-sinc upsampler of one channel used as a true-peak meter:
// each push returns the largest magnitude among the sample 12 frames back and
// the three inter-sample points after it.
class TruePeakInterpolator {
public:
    static constexpr std::size_t taps = 25;
    static constexpr std::size_t phases = 4;

    TruePeakInterpolator();

    float push(float sample);
    void clear();

    float tap(std::size_t j, std::size_t phase) const { return taps_[j][phase]; }

private:
    // Tap-major so that one load gives a tap of all four phases.
    std::array<std::array<float, phases>, taps> taps_{};
    std::array<float, 2 * taps> ring_{};
    std::size_t index_ = 0;
};

}  // namespace tv::fx
