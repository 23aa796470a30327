#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "fx/dynamics/compressor.hpp"
#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/oversampler.hpp"

namespace tv::fx {

// Three-band compressor: one stereo compressor core per band, a gain floor that
// keeps each band within its reduction cap below its makeup, a parallel mix and a
// solo choice that fades over 4 ms. Adds no latency.
class MultibandState {
public:
    static constexpr std::size_t value_count = 32;
    static constexpr std::size_t band_value_count = 9;

    // Values in descriptor order: low and high crossover Hz, parallel mix, stereo
    // link, solo band (0 all, 1..3 one band), then nine values per band.
    MultibandState(std::span<const double, value_count> values, float sample_rate);

    void apply_params(std::span<const double, value_count> values);
    std::pair<float, float> process_frame(float left, float right);
    // Clears crossover and compressor states and settles the solo fades.
    void reset();

    float gain_floor(std::size_t band) const { return bands_[band].floor; }
    CrossoverFrequencies crossover() const { return pair_; }

private:
    struct Band {
        CompressorCore core;
        float floor = 1.0f;
        float cap_db = 0.0f;
        float makeup_db = 0.0f;
    };

    static Band make_band(std::size_t band, const std::array<double, value_count>& v, float sample_rate);
    static void configure(Band& band, std::size_t index, const std::array<double, value_count>& v);

    std::array<Band, 3> bands_;
    CrossoverFrequencies pair_;
    std::array<ThreeBandCrossover, 2> crossovers_;
    double parallel_mix_ = 1.0;
    std::uint32_t solo_ = 0;
    std::array<ParamSmoother, 3> weights_;
    std::array<double, value_count> cache_;
    float sample_rate_;
};

}  // namespace tv::fx
