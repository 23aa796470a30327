/*
 * Turns control values into values inside the control's domain, into positions 0..1 and into short
 * texts. clamp is the common first step: to_normalized and format_value start with it, and
 * from_normalized ends with the same limits. Each of them asks choice() and reads the continuous
 * shape only when that is null. Logarithmic controls take their ends from log_bounds in both
 * directions, so the two mappings undo each other. No state is kept between calls.
 */
#include "engine/catalogue/control_value.hpp"

#include "common/zero_sign.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace tv::engine {

namespace {

// Whole number nearest to x, halves away from zero, in 32-bit floats.
float nearest(float x) { return std::round(x); }

float highest_index(const ChoiceShape& c) {
    return c.labels.empty() ? 0.0f : static_cast<float>(c.labels.size() - 1);
}

float clamp_index(float x, const ChoiceShape& c) {
    // This argument order also turns NaN and -0 into +0. With three labels, 2.6 rounds to 3 and is
    // held at 2.
    return std::min(highest_index(c), std::max(0.0f, nearest(x)));
}

// Bounds of the logarithmic mapping; guards a zero or negative minimum.
struct LogBounds {
    double lo;
    double hi;
};

LogBounds log_bounds(const ContinuousShape& s) {
    const double lo = std::max(static_cast<double>(s.min), 0.0001);
    // hi stays above lo even for an empty range, so log(hi) - log(lo), a divisor in to_normalized,
    // is never zero.
    double hi = std::max(static_cast<double>(s.max), 1.0001 * lo);
    // std::max returns its first argument when that is NaN, so the line above lets it through.
    if (std::isnan(s.max)) hi = 1.0001 * lo;
    return {lo, hi};
}

std::string fixed(double value, int decimals, std::string_view suffix) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // snprintf returns the length it wanted, which can exceed the buffer; a negative result gives
    // an empty number.
    std::string out(buf, n > 0 ? static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)) : 0);
    drop_sign_of_zero(out);
    out.append(suffix);
    return out;
}

std::int32_t saturating_round(float v) {
    if (std::isnan(v)) return 0;
    const float r = nearest(v);
    // As a float this literal is 2147483648, and casting that or more to int32 is undefined, so
    // the limits are tested first.
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::string_view unit_suffix(ControlUnit unit) {
    switch (unit) {
        case ControlUnit::Decibel: return " dB";
        case ControlUnit::DecibelFullScale: return " dBFS";
        case ControlUnit::Hertz: return " Hz";
        case ControlUnit::Milliseconds: return " ms";
        case ControlUnit::Percent: return "%";
        case ControlUnit::Ratio: return ":1";
        case ControlUnit::Semitones: return " st";
        case ControlUnit::Cents: return " ct";
        case ControlUnit::Plain: return "";
        case ControlUnit::Degrees: return "°";
        case ControlUnit::Metres: return " m";
        case ControlUnit::Octaves: return " oct";
        case ControlUnit::Multiplier: return "×";
    }
    return "";
}

float ControlDescriptor::clamp(float value) const {
    // Replaced before the limits, so the default is rounded and limited like other values.
    if (!std::isfinite(value)) value = default_value;
    if (const auto* c = choice()) return clamp_index(value, *c);
    const auto& s = *continuous();
    return std::min(s.max, std::max(s.min, value));
}

float ControlDescriptor::from_normalized(float position) const {
    const float t = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
    // With four labels, position 0.5 gives 1.5, which rounds to index 2.
    if (const auto* c = choice()) return clamp_index(t * highest_index(*c), *c);
    const auto& s = *continuous();
    double v;
    if (s.log) {
        const auto [lo, hi] = log_bounds(s);
        // Equal steps multiply the value equally: 40..220 Hz at 0.5 gives about 93.8, not 130.
        v = std::exp(std::log(lo) + static_cast<double>(t) * (std::log(hi) - std::log(lo)));
    } else {
        v = static_cast<double>(s.min) + static_cast<double>(t) * (static_cast<double>(s.max) - s.min);
    }
    // The trip through log and exp can land just outside the range.
    return std::min(s.max, std::max(s.min, static_cast<float>(v)));
}

float ControlDescriptor::to_normalized(float value) const {
    const float v = clamp(value);
    if (const auto* c = choice()) {
        // With one label the highest index is 0 and would be the divisor.
        if (c->labels.size() < 2) return 0.0f;
        return v / highest_index(*c);
    }
    const auto& s = *continuous();
    if (std::fabs(s.max - s.min) <= std::numeric_limits<float>::epsilon()) return 0.0f;
    if (s.log) {
        const auto [lo, hi] = log_bounds(s);
        // A range that starts at 0 can pass v = 0, whose logarithm is minus infinity.
        const double x = std::max(static_cast<double>(v), lo);
        return static_cast<float>((std::log(x) - std::log(lo)) / (std::log(hi) - std::log(lo)));
    }
    return static_cast<float>((static_cast<double>(v) - s.min) / (static_cast<double>(s.max) - s.min));
}

std::string ControlDescriptor::format_value(float value) const {
    const float v = clamp(value);
    // Compares the clamped value, so NaN, which became the default, also reads "Off".
    if (off_at_default && v == default_value) return "Off";
    if (const auto* c = choice()) {
        // v is already a whole number inside 0..count-1, or 0 without labels.
        const auto index = static_cast<std::size_t>(std::max(0.0f, v));
        if (index < c->labels.size()) return std::string(c->labels[index]);
        return "—";
    }
    const auto& s = *continuous();
    switch (s.unit) {
        case ControlUnit::Percent: {
            const float x = v * 100.0f;
            // The tolerance hides float noise: 0.75 shows "75%", 0.755 shows "75.5%", and 4.0
            // shows "400%".
            return fixed(x, std::fabs(x - nearest(x)) < 0.05f ? 0 : 1, "%");
        }
        case ControlUnit::Semitones:
        case ControlUnit::Cents: {
            const std::int32_t r = saturating_round(v);
            std::string out = r > 0 ? "+" : "";
            out += std::to_string(r);
            out.append(unit_suffix(s.unit));
            return out;
        }
        case ControlUnit::Hertz:
            if (v >= 1000.0f) return fixed(v / 1000.0f, 1, " kHz");
            return fixed(v, std::fabs(v) < 10.0f ? 2 : 0, " Hz");
        case ControlUnit::Milliseconds: {
            // 0.8 shows "0.8 ms", 18 shows "18 ms", and 130.4 drops its fraction.
            const bool fraction = std::fabs(v) < 100.0f && std::fabs(v - nearest(v)) >= 0.05f;
            return fixed(v, fraction ? 1 : 0, " ms");
        }
        case ControlUnit::Decibel:
        case ControlUnit::DecibelFullScale:
        case ControlUnit::Ratio:
        case ControlUnit::Plain: return fixed(v, 1, unit_suffix(s.unit));
        case ControlUnit::Degrees: return fixed(v, 0, unit_suffix(s.unit));
        case ControlUnit::Metres:
        case ControlUnit::Octaves: return fixed(v, 2, unit_suffix(s.unit));
        case ControlUnit::Multiplier: return fixed(v, 3, unit_suffix(s.unit));
    }
    return fixed(v, 1, "");
}

}  // namespace tv::engine
