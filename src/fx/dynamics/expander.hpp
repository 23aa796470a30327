#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/sidechain_filter.hpp"
#include "fx/core/fixed_array.hpp"

namespace tv::fx {

// Static curve and timing of the expander's gates.
struct GateCurve {
    double threshold = -40.0;       // dB
    double hysteresis = 4.0;        // dB
    double ratio = 3.0;
    double knee = 6.0;              // dB
    double max_attenuation = 30.0;  // dB
    double attack_coeff = 1.0;
    double release_coeff = 1.0;
    std::uint64_t hold_samples = 0;  // lookahead frames + hold
};

// One hysteresis gate with hold and attack/release smoothing of its attenuation.
struct GateHysteresis {
    std::uint64_t hold_counter = 0;
    double static_attenuation = 0.0;  // dB
    double attenuation = 0.0;         // smoothed dB, 0 or positive
    bool open = false;

    // Steps the gate with a level in dB; returns the smoothed attenuation.
    double step(const GateCurve& curve, double level_db);
};

// Lookahead frames of the expander's modes 0..3 (0 for any other mode).
std::size_t expander_lookahead_frames(std::uint8_t mode);

// Downward expander/gate with filtered peak/RMS sidechain, hysteresis and hold,
// lookahead, stereo link, dry/wet and sidechain listen.
class ExpanderState {
public:
    static constexpr std::size_t parameter_count = 16;
    using Values = std::span<const double, parameter_count>;

    ExpanderState(std::uint8_t lookahead_mode, Values values, double sample_rate);

    void apply_params(Values values);
    void reset();
    std::array<float, 2> process_frame(float left, float right);

    // Per channel: linked + (own - linked) * (1 - link), in dB.
    std::array<double, 2> reduction_db() const;

    const std::array<GateHysteresis, 3>& gates() const { return gates_; }
    const GateCurve& curve() const { return curve_; }
    std::size_t lookahead() const { return line_.size(); }

private:
    void derive_times(Values v, bool all);

    std::array<GateHysteresis, 3> gates_{};  // left, right, linked
    FixedArray<std::array<float, 4>> line_;  // input l/r, filtered sidechain l/r
    std::size_t line_index_ = 0;
    double sample_rate_;
    SidechainFilter filter_;
    std::array<double, 2> peak_{};
    std::array<double, 2> mean_square_{};
    GateCurve curve_;
    double peak_decay_ = 0.0;
    double rms_coeff_ = 1.0;
    ParamSmoother listen_;
    std::array<double, parameter_count> params_{};
    // Each channel's last attenuation and its gain: an unchanged one needs no power.
    std::array<double, 2> last_reduction_{0.0, 0.0};
    std::array<double, 2> last_gain_{1.0, 1.0};
};

// Attack and sustain shaping from the difference of a fast and a slow envelope.
class TransientShaperState {
public:
    static constexpr std::size_t parameter_count = 8;
    using Values = std::span<const double, parameter_count>;

    TransientShaperState(Values values, float sample_rate);

    void apply_params(Values values);
    std::array<float, 2> process_frame(float left, float right);
    // Clears the detector states; parameters and coefficients stay.
    void clear_detectors();

    std::array<float, 2> fast_env() const { return fast_env_; }
    std::array<float, 2> slow_env() const { return slow_env_; }

private:
    void derive(Values v, bool all);

    std::array<double, parameter_count> params_{};
    std::array<float, 2> lowcut_state_{};
    std::array<float, 2> fast_env_{};
    std::array<float, 2> slow_env_{};
    float sample_rate_;
    float fast_coeff_ = 1.0f;
    float slow_coeff_ = 1.0f;
    float lowcut_coeff_ = 0.0f;
    float output_gain_ = 1.0f;
};

}  // namespace tv::fx
