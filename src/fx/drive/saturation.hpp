#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/oversampler.hpp"

namespace tv::fx {

// Memoryless curves of the drives, all with slope 1 and value 0 at 0.
float drive_curve_algebraic(float v);  // v / sqrt(v^2 + 1)
float drive_curve_cubic(float v);      // soft clip, 2/3 at |v| >= 1
float drive_curve_asymmetric(float v); // algebraic curve shifted by 0.42

// Latency of both drives in base-rate samples (dry path and oversampler alike).
inline constexpr std::size_t kDriveLatencySamples = Oversampler::latency_samples;

// Whole-signal oversampled drive with bias and a blend between two curves.
class SaturationState {
public:
    static constexpr std::size_t value_count = 8;

    // Values in descriptor order: drive dB, bias, curve, wet low cut Hz, wet high
    // cut Hz, drive compensation, output gain dB, dry/wet.
    SaturationState(std::span<const double, value_count> values, float sample_rate);

    // Derives only what changed since the last call.
    void apply_params(std::span<const double, value_count> values);
    std::pair<float, float> process_frame(float left, float right);
    // Clears signal memory; parameters and derived values stay.
    void reset();

    float drive_gain() const { return drive_gain_; }
    float output_gain() const { return output_gain_; }
    float shaper_offset() const { return offset_; }
    float low_cut_coefficient() const { return low_cut_coef_; }
    float high_cut_coefficient() const { return high_cut_coef_; }

private:
    struct Channel {
        Oversampler oversampler;
        std::array<float, kDriveLatencySamples> dry{};
        float low_cut = 0.0f;
        float high_cut = 0.0f;
    };

    float process_channel(Channel& ch, float x);

    std::array<Channel, 2> channels_;
    std::size_t dry_pos_ = 0;
    std::array<double, value_count> cache_;
    float sample_rate_;
    float drive_gain_ = 1.0f;
    float output_gain_ = 1.0f;
    float offset_ = 0.0f;
    float low_cut_coef_ = 0.0f;
    float high_cut_coef_ = 0.0f;
};

// Three-band drive: each band has its own drive, curve, mix, level and transient
// protection; a monitor choice picks all bands, the added distortion only, or one
// band alone. Curve and monitor changes cross-fade over 4 ms.
class HarmonicDriveState {
public:
    static constexpr std::size_t value_count = 21;

    HarmonicDriveState(std::span<const double, value_count> values, float sample_rate);

    void apply_params(std::span<const double, value_count> values);
    std::pair<float, float> process_frame(float left, float right);
    void reset();

    CrossoverFrequencies crossover() const { return pair_; }

private:
    struct Band {
        std::array<Oversampler, 2> oversampler;
        std::array<std::array<float, 2>, kDriveLatencySamples> delayed{};
        std::array<float, kDriveLatencySamples> transients{};
        std::array<ParamSmoother, 3> curve_weight;
        std::uint32_t curve = 0;
        std::array<float, 2> low_cut{};
        float drive_db = 0.0f;
        float drive_gain = 1.0f;
        float compensation = 1.0f;
        float mix = 0.0f;
        float level = 1.0f;
        float protection = 0.0f;
        float fast = 0.0f;
        float slow = 0.0f;
        float fast_coef = 0.0f;
        float slow_coef = 0.0f;
        float low_cut_coef = 0.0f;
    };

    void build_band(Band& band, std::size_t first, const std::array<double, value_count>& v);
    void update_band(Band& band, std::size_t first, const std::array<double, value_count>& v);

    std::array<Band, 3> bands_;
    CrossoverFrequencies pair_;
    std::array<ThreeBandCrossover, 2> crossovers_;
    std::array<ParamSmoother, 5> monitor_;
    std::size_t pos_ = 0;
    std::array<double, value_count> cache_;
    float sample_rate_;
    float parallel_mix_ = 1.0f;
    float output_gain_ = 1.0f;
};

}  // namespace tv::fx
