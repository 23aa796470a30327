#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "fx/dynamics/compressor.hpp"
#include "fx/dsp/svf.hpp"

namespace tv::fx {

// Sibilance reduction: a band-pass detector drives a compressor-style gain on
// the band alone or on the whole signal.
class DeEsserState {
public:
    static constexpr std::size_t parameter_count = 13;
    using Values = std::span<const double, parameter_count>;

    DeEsserState(Values values, float sample_rate);

    void apply_params(Values values);
    std::array<float, 2> process_frame(float left, float right);
    // Clears filter states, band power and detector gains; parameters and
    // coefficients stay.
    void clear_state();

    float floor_gain() const { return floor_gain_; }

private:
    void apply(Values v, bool all);

    std::array<Svf, 2> band_;
    std::array<CompressorDetector, 2> detectors_;
    std::array<float, 2> band_power_{};
    std::array<double, parameter_count> params_{};
    float sample_rate_;
    float rms_coeff_ = 1.0f;
    float floor_gain_ = 1.0f;
};

// One channel of the dynamic EQ: detector band, bell band and envelopes.
struct DynamicEqBand {
    Svf detector;
    Svf bell;
    double mean_square = 0.0;
    float amount = 0.0f;  // dB of the dynamic range in use, 0 or positive
    // The bell's last gain in dB and its band weight: an unchanged gain needs no design.
    double bell_gain_db = std::numeric_limits<double>::quiet_NaN();
    double bell_weight = 0.0;
};

// A bell band whose gain moves from the static gain towards static gain plus
// the dynamic range with the level of the same band.
class DynamicEqState {
public:
    static constexpr std::size_t parameter_count = 13;
    using Values = std::span<const double, parameter_count>;

    DynamicEqState(Values values, float sample_rate);

    void apply_params(Values values);
    std::array<float, 2> process_frame(float left, float right);
    // Clears filter states and envelopes; parameters and coefficients stay.
    void clear_state();

    // Gain reduction in dB for the meter: boosts and listening report 0.
    float reduction_db() const;

    const std::array<DynamicEqBand, 2>& bands() const { return bands_; }

private:
    void apply(Values v, bool all);

    std::array<DynamicEqBand, 2> bands_;
    std::array<double, parameter_count> params_{};
    double rms_coeff_ = 1.0;
    double bell_centre_ = 1000.0;  // p0 and p1 as the bell design clamps them
    double bell_q_ = 1.0;
    double quiet_level_ = 0.0;     // band levels below it lie under the knee
    float sample_rate_;
    float attack_coeff_ = 1.0f;
    float release_coeff_ = 1.0f;
    float slope_ = 0.0f;
};

// Magnitudes in dB at `probe_hz` of the bell with the static gain and with the
// static gain plus the dynamic range. `controls` = frequency, Q, static gain,
// dynamic range.
std::array<float, 2> bell_curve_levels(std::span<const float, 4> controls, float sample_rate, double probe_hz);

// The same from the dynamic EQ module's control values (frequency, Q, static gain and
// range first); fewer than four values is a programming error.
std::array<float, 2> dynamic_eq_response_levels(std::span<const float> controls, float sample_rate, double probe_hz);

// Magnitude in dB of one bell band; the rate is clamped to 8000..384000 Hz
// (48000 when not finite).
double eq_band_magnitude_db(double centre_hz, double q, double gain_db, double probe_hz, float sample_rate);

}  // namespace tv::fx
