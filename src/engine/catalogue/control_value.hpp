#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tv::engine {

// Unit codes of continuous controls; the numbers are stable.
enum class ControlUnit : std::uint8_t {
    Decibel = 0,
    DecibelFullScale = 1,
    Hertz = 2,
    Milliseconds = 3,
    Percent = 4,  // stored as a fraction: 0..1 shows as 0..100 %
    Ratio = 5,
    Semitones = 6,
    Cents = 7,
    Plain = 8,
    Degrees = 9,
    Metres = 10,
    Octaves = 11,
    Multiplier = 12,
};

// The suffix a value text carries for the unit (" dB", "%", ":1", "" ...).
// Hertz gives " Hz"; values from 1000 Hz show " kHz" instead.
std::string_view unit_suffix(ControlUnit unit);

struct ContinuousShape {
    ControlUnit unit;
    bool log;      // the normalised position maps logarithmically
    bool bipolar;  // presentation only
    float min;
    float max;
};

struct ChoiceShape {
    std::span<const std::string_view> labels;  // the value is an index into these
};

// Presentation hints the views read: which widget draws the control.
inline constexpr std::uint8_t presentation_fader = 4;
inline constexpr std::uint8_t presentation_switch = 5;
inline constexpr std::uint8_t presentation_selector = 6;

// One control of a module kind: its key, label, shape and default.
struct ControlDescriptor {
    std::variant<ContinuousShape, ChoiceShape> shape;
    std::string_view key;
    std::string_view label;
    float default_value;
    bool off_at_default;  // the default means "off": shows "Off", the module receives 0
    std::uint8_t presentation;

    constexpr bool is_choice() const { return std::holds_alternative<ChoiceShape>(shape); }
    constexpr const ChoiceShape* choice() const { return std::get_if<ChoiceShape>(&shape); }
    constexpr const ContinuousShape* continuous() const { return std::get_if<ContinuousShape>(&shape); }
    // Number of labels of a choice, 0 for a continuous control.
    constexpr std::size_t label_count() const { return is_choice() ? choice()->labels.size() : 0; }

    // The value limited to the control's domain; a non-finite value gives the default.
    float clamp(float value) const;
    // The value at a normalised position 0..1 (non-finite counts as 0).
    float from_normalized(float position) const;
    // The normalised position 0..1 of a value.
    float to_normalized(float value) const;
    // Short value text with unit, e.g. "-12.5 dB", "2.8 kHz", "75%", "Opto", "Off".
    std::string format_value(float value) const;
};

}  // namespace tv::engine
