#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tv::fx {

// Sanitized stereo bus parameters.
struct StereoBusSettings {
    double monitor_stereo = 1.0;  // 1 in mode 0
    double monitor_side = 0.0;    // 1 in mode 2
    double width = 1.0;
    double bass_cutoff_hz = 0.0;  // 0: bass mono off
    double bass_slope = 0.0;      // 0: 12 dB/oct, 1: 24 dB/oct
    double mid_trim_db = 0.0;
    double shelf_hz = 3500.0;
    double shelf_gain_db = 0.0;
    double output_trim_db = 0.0;

    // Missing or non-finite values take their defaults; the rest are clamped.
    static StereoBusSettings from_values(std::span<const double> values, float sample_rate);
};

// One TPT state-variable section (64-bit).
struct SvfSection {
    double ic1 = 0.0, ic2 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;

    void set(double g);
    // Returns (band, low).
    std::array<double, 2> step(double x);
    double highpass(double x) {
        const auto [band, low] = step(x);
        return x - k * band - low;
    }
    void clear() { ic1 = ic2 = 0.0; }
};

// Linear ramp over a fixed number of steps; a new target restarts it from the
// current value.
struct LinearRamp {
    double value = 0.0;
    double target = 0.0;
    std::uint32_t steps_left = 0;

    void start(double to, std::uint32_t steps);
    void advance();
    void snap() {
        value = target;
        steps_left = 0;
    }
};

struct MonitorRamp {
    std::array<double, 2> current{1.0, 0.0};
    std::array<double, 2> target{1.0, 0.0};
    std::uint32_t steps_left = 0;

    void advance();
    void snap() {
        current = target;
        steps_left = 0;
    }
};

// Mid/side finishing stage: bass mono through a side high-pass, side high
// shelf, mid trim, width, output trim and a mid or side monitor.
class StereoBus {
public:
    StereoBus(std::span<const double> values, float sample_rate);

    // Called every frame; only changed groups do work.
    void apply_params(std::span<const double> values);
    std::array<float, 2> process_frame(float left, float right);
    // Zero filter states, every ramp at its target.
    void reset();

    const StereoBusSettings& settings() const { return settings_; }
    const LinearRamp& bass_blend() const { return bass_blend_; }
    const LinearRamp& slope_blend() const { return slope_blend_; }
    const MonitorRamp& monitor() const { return monitor_; }
    const SvfSection& bass_section() const { return bass_hp2_; }
    const SvfSection& shelf_section() const { return shelf_; }
    std::uint32_t ramp_steps() const { return ramp_steps_; }

private:
    StereoBusSettings settings_;
    SvfSection bass_hp2_;
    SvfSection bass_hp4a_;
    SvfSection bass_hp4b_;
    SvfSection shelf_;
    LinearRamp bass_blend_;
    LinearRamp slope_blend_;
    MonitorRamp monitor_;
    double mid_gain_ = 1.0;
    double output_gain_ = 1.0;
    double shelf_a_ = 1.0;
    float sample_rate_ = 48000.0f;
    std::uint32_t ramp_steps_ = 0;
    float width_fast_ = 1.0f;
};

}  // namespace tv::fx
