#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::fx {

enum class PeakGuardMode : std::uint8_t { Live = 0, TruePeak = 1 };

// 20 * log10(0.95): the default ceiling; the live stage maps it to exactly 0.95.
inline constexpr float peak_guard_default_ceiling_db = -0.445528f;

// The master output protector's settings as the master panel edits them.
struct PeakGuardSettings {
    float ceiling_db = peak_guard_default_ceiling_db;
    float release_ms = 60.0f;
    float hold_ms = 0.0f;
    float adaptive_percent = 0.0f;
    PeakGuardMode mode = PeakGuardMode::Live;

    // Clamps every value into its range; a non-finite value takes its default.
    void sanitize();
    // Sets one control (indices as in peak_guard_controls); other indices are ignored.
    void set_control(std::uint8_t control, float value);

    bool operator==(const PeakGuardSettings&) const = default;
};

enum class PeakGuardPositionMapping : std::uint8_t { Linear, Exponential };

struct PeakGuardControl {
    std::string_view label;
    std::string_view unit;  // the ceiling shows "dBTP" instead in true-peak mode
    float min;
    float max;
    float default_value;
    int decimals;
    PeakGuardPositionMapping mapping;
};

inline constexpr std::uint8_t peak_guard_ceiling_control = 0;
inline constexpr std::uint8_t peak_guard_release_control = 1;
inline constexpr std::uint8_t peak_guard_hold_control = 2;
inline constexpr std::uint8_t peak_guard_adaptive_control = 3;

inline constexpr std::array<PeakGuardControl, 4> peak_guard_controls{{
    {"Ceiling", "dBFS", -18.0f, 0.0f, peak_guard_default_ceiling_db, 2, PeakGuardPositionMapping::Linear},
    {"Release", "ms", 5.0f, 1000.0f, 60.0f, 0, PeakGuardPositionMapping::Exponential},
    {"Hold", "ms", 0.0f, 100.0f, 0.0f, 0, PeakGuardPositionMapping::Linear},
    {"Auto Release", "%", 0.0f, 100.0f, 0.0f, 0, PeakGuardPositionMapping::Linear},
}};

// Slider position (0..1) to control value. Unknown controls give 0.
float peak_guard_value_from_position(std::uint8_t control, float position);
// Control value to slider position (0..1). Unknown controls give 0.
float peak_guard_position_from_value(std::uint8_t control, float value);
// Display text of a value, e.g. "-0.45 dBFS", "60 ms", "35%". Unknown controls give "".
std::string peak_guard_control_text(std::uint8_t control, bool true_peak, float value);

}  // namespace tv::fx
