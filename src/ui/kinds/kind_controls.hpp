#pragma once

// A kind's control found by its key in the kind's catalogue row when the view compiles,
// and read from a module by it: views name controls, never their places or ranges.

#include "engine/catalogue/control_value.hpp"
#include "engine/catalogue/module_kind.hpp"
#include "engine/rigs/rack_state.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

namespace tv::ui {

struct KindControl {
    std::size_t index;
    engine::ContinuousShape range;  // a choice runs from its first label's index to its last
};

// A key the kind lacks does not compile. These read the shapes with std::get, not through
// choice() or continuous(): under the undefined-behaviour sanitizer GCC cannot fold std::get_if's
// null test of a constant's address, and the build would stop here.
consteval KindControl kind_control(engine::ModuleKind kind, std::string_view key) {
    const auto controls = engine::module_kind_info(kind).controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].key != key) continue;
        if (!controls[i].is_choice()) return {i, std::get<engine::ContinuousShape>(controls[i].shape)};
        const auto last = static_cast<float>(std::get<engine::ChoiceShape>(controls[i].shape).labels.size() - 1);
        return {i, {engine::ControlUnit::Plain, false, false, 0.0f, last}};
    }
    throw "the kind has no control with this key";
}

// The index of a choice's label; a label the control lacks does not compile.
consteval float choice_index(engine::ModuleKind kind, std::string_view key, std::string_view label) {
    const auto controls = engine::module_kind_info(kind).controls;
    for (const engine::ControlDescriptor& c : controls) {
        if (c.key != key || !c.is_choice()) continue;
        const auto labels = std::get<engine::ChoiceShape>(c.shape).labels;
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == label) return static_cast<float>(i);
    }
    throw "the control offers no such choice";
}

// The stored value in the control's unit, as it is.
inline float value_of(const engine::ModuleState& m, KindControl c) { return m.values[c.index]; }
// The value held to the control's range; a value that is not a number stays so.
inline float held_of(const engine::ModuleState& m, KindControl c) {
    return std::clamp(value_of(m, c), c.range.min, c.range.max);
}
// The value's place along the control's range, 0 at its bottom and 1 at its top. Even on a
// logarithmic control the place is linear: the screens spread a range evenly.
inline float along_of(const engine::ModuleState& m, KindControl c) {
    return (held_of(m, c) - c.range.min) / (c.range.max - c.range.min);
}

// The pattern delay's taps, each its time, level and pan controls in a row, found by key: "a_time", "a_level", "a_pan" and on to "h_".
struct PatternTap {
    KindControl time;
    KindControl level;
    KindControl pan;
};
inline constexpr std::size_t pattern_tap_count = 8;
inline constexpr std::array<PatternTap, pattern_tap_count> pattern_taps = [] {
    constexpr engine::ModuleKind kind = engine::ModuleKind::PatternDelay;
    return std::array<PatternTap, pattern_tap_count>{{
        {kind_control(kind, "a_time"), kind_control(kind, "a_level"), kind_control(kind, "a_pan")},
        {kind_control(kind, "b_time"), kind_control(kind, "b_level"), kind_control(kind, "b_pan")},
        {kind_control(kind, "c_time"), kind_control(kind, "c_level"), kind_control(kind, "c_pan")},
        {kind_control(kind, "d_time"), kind_control(kind, "d_level"), kind_control(kind, "d_pan")},
        {kind_control(kind, "e_time"), kind_control(kind, "e_level"), kind_control(kind, "e_pan")},
        {kind_control(kind, "f_time"), kind_control(kind, "f_level"), kind_control(kind, "f_pan")},
        {kind_control(kind, "g_time"), kind_control(kind, "g_level"), kind_control(kind, "g_pan")},
        {kind_control(kind, "h_time"), kind_control(kind, "h_level"), kind_control(kind, "h_pan")},
    }};
}();
// Each tap's controls stand together, time first and pan last.
constexpr bool taps_are_rows() {
    for (const PatternTap& t : pattern_taps)
        if (t.level.index != t.time.index + 1 || t.pan.index != t.time.index + 2) return false;
    return true;
}
static_assert(taps_are_rows(), "a pattern delay tap's controls stand apart");

}  // namespace tv::ui
