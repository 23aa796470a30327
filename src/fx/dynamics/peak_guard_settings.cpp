/*
 * Validates the protector's settings and converts them between control values, slider positions
 * and display text. The table peak_guard_controls supplies ranges, defaults and decimals, and
 * values pass through sanitized_value() before they are stored, mapped to a position or printed.
 * The two position functions are inverses of one another and must be changed together.
 */
#include "fx/dynamics/peak_guard_settings.hpp"

#include "common/zero_sign.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tv::fx {

namespace {

// These are the defaults' own slider positions: (-0.445528 + 18) / 18 and log(60 / 5) / log(200).
// They must follow any change of default or range, or the exact matches below stop working.
constexpr float ceiling_default_position = 0.97524844f;
constexpr float release_default_position = 0.4689992f;

// Infinities take the fallback too, not the nearer limit; std::clamp alone would let NaN through.
float clamp_or_default(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

bool known(std::uint8_t control) { return control < peak_guard_controls.size(); }

// Indexes the table unchecked, so callers must pass a known control.
float sanitized_value(std::uint8_t control, float value) {
    const PeakGuardControl& c = peak_guard_controls[control];
    return clamp_or_default(value, c.min, c.max, c.default_value);
}

}  // namespace

void PeakGuardSettings::sanitize() {
    ceiling_db = sanitized_value(peak_guard_ceiling_control, ceiling_db);
    release_ms = sanitized_value(peak_guard_release_control, release_ms);
    hold_ms = sanitized_value(peak_guard_hold_control, hold_ms);
    adaptive_percent = sanitized_value(peak_guard_adaptive_control, adaptive_percent);
}

void PeakGuardSettings::set_control(std::uint8_t control, float value) {
    switch (control) {
    case peak_guard_ceiling_control: ceiling_db = sanitized_value(control, value); break;
    case peak_guard_release_control: release_ms = sanitized_value(control, value); break;
    case peak_guard_hold_control: hold_ms = sanitized_value(control, value); break;
    case peak_guard_adaptive_control: adaptive_percent = sanitized_value(control, value); break;
    default: break;
    }
}

float peak_guard_value_from_position(std::uint8_t control, float position) {
    if (!known(control)) return 0.0f;
    if (!std::isfinite(position)) return peak_guard_controls[control].default_value;
    const float p = std::clamp(position, 0.0f, 1.0f);
    switch (control) {
    case peak_guard_ceiling_control:
        // The default sits on the slider exactly, so a round trip keeps the 0.95 ceiling.
        if (p == ceiling_default_position) return peak_guard_default_ceiling_db;
        return -18.0f + 18.0f * p;
    case peak_guard_release_control: {
        if (p == release_default_position) return 60.0f;
        // Equal slider steps multiply the time equally: 0 gives 5 ms, 0.5 about 70.7 ms and 1
        // gives 1000 ms. The clamp below absorbs rounding at the ends.
        const auto ms = static_cast<float>(5.0 * std::pow(200.0, static_cast<double>(p)));
        return std::clamp(ms, 5.0f, 1000.0f);
    }
    default: return 100.0f * p;
    }
}

float peak_guard_position_from_value(std::uint8_t control, float value) {
    if (!known(control)) return 0.0f;
    const float v = sanitized_value(control, value);
    switch (control) {
    case peak_guard_ceiling_control: return (v + 18.0f) / 18.0f;
    case peak_guard_release_control:
        return static_cast<float>(std::log(static_cast<double>(v) / 5.0) / std::log(200.0));
    default: return v / 100.0f;
    }
}

std::string peak_guard_control_text(std::uint8_t control, bool true_peak, float value) {
    if (!known(control)) return {};
    const PeakGuardControl& c = peak_guard_controls[control];
    const float v = sanitized_value(control, value);

    char digits[48];
    // Sanitized values have at most four digits before the point and two after it, so the buffer
    // always suffices and the error code needs no check.
    const auto result = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, c.decimals);
    std::string text(digits, result.ptr);
    // A ceiling of -0.001 would otherwise read "-0.00" at two decimals.
    drop_sign_of_zero(text);

    const std::string_view unit =
        control == peak_guard_ceiling_control && true_peak ? std::string_view("dBTP") : c.unit;
    if (unit != "%") text += ' ';
    text += unit;
    return text;
}

}  // namespace tv::fx
