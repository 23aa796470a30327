#pragma once

#include "fx/dsp/biquad_df1.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace tv::fx {

inline constexpr std::size_t eq_band_count = 8;
inline constexpr std::array<float, eq_band_count> eq_band_hz{80, 160, 320, 640, 1200, 2500, 5000, 10000};

// The settings that decide the equaliser's filters.
struct GraphicEqCurve {
    std::array<float, eq_band_count> band_db{};  // -12..12 each (clamped)
    float high_pass_hz = 72.0f;                   // 24..220 (clamped)
    float voicing = 0.0f;  // rounded: 1 vintage, 2 the Mesa V, anything else modern
};

// Eight-band graphic equaliser behind a high-pass, with three voicing curves. Mono.
class GraphicEq {
public:
    explicit GraphicEq(float sample_rate);

    // Redesigns the filters unless every value stayed within 0.02 of its last design (a
    // NaN counts as a move).
    void set_curve(const GraphicEqCurve& curve);
    void process(std::span<float> buffer);
    void reset();

    const BiquadDf1<double>& band(std::size_t index) const { return bands_[index]; }
    const BiquadDf1<double>& high_pass() const { return high_pass_; }

private:
    BiquadDf1<double> high_pass_;
    std::array<BiquadDf1<double>, eq_band_count> bands_;
    float sample_rate_;
    // Band gains, high-pass frequency and raw voicing value last designed for.
    std::array<float, eq_band_count + 2> designed_;
};

}  // namespace tv::fx
