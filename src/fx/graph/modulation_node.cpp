/*
 * Runs two voice cores, one per channel, from a single set of seven values. The constructor gives
 * both the same start, apply_params hands new settings to both when a narrowed value differs in
 * its bits, and reset restores the latest set from applied.
 */
#include "fx/graph/modulation_node.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tv::fx {

namespace {

std::uint64_t truncate_voices(double v) {
    if (!(v > 0.0)) return 0;
    // The bound is 2^64 because the largest 64-bit integer has no exact double and would round up
    // to it.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

ModulationSettings modulation_settings(double voices, std::span<const float> v) {
    ModulationSettings s;
    s.voices = truncate_voices(voices);
    s.rate_hz = v[1];
    s.depth = v[2];
    s.spread = v[3];
    s.mix = v[4];
    s.base_delay_ms = v[5];
    s.excursion_ms = v[6];
    return s;
}

// Reads seven values unchecked; the constructor and apply_params test the count first.
std::array<float, 7> narrow7(std::span<const double> v) {
    std::array<float, 7> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
}

ModulationVoices make_voices(std::size_t history_length, float sample_rate, std::span<const double> values) {
    const auto narrowed = narrow7(values);
    ModulationSettings s = modulation_settings(values[0], narrowed);
    return ModulationVoices::with_history(history_length, sample_rate, s);
}

}  // namespace

// The count check sits in the initialiser of left, the first member built, and so runs ahead of
// the reads for right and applied.
ModulationNode::ModulationNode(std::size_t history_length, float sample_rate, std::span<const double> values)
    : left((require_values(values, parameter_count, "modulation descriptor shape"),
            make_voices(history_length, sample_rate, values))),
      right(make_voices(history_length, sample_rate, values)),
      applied(narrow7(values)) {}

void ModulationNode::apply_params(std::span<const double> values) {
    require_values(values, parameter_count, "modulation descriptor shape");
    const std::array<float, 7> now = narrow7(values);
    // Compared after narrowing, so a change too small for a float returns here and leaves both
    // cores alone.
    if (!differ(std::span<const float>(now), applied, 0, parameter_count)) return;
    ModulationSettings s = modulation_settings(now[0], now);
    left.apply_settings(s);
    ModulationSettings t = modulation_settings(now[0], now);
    right.apply_settings(t);
    applied = now;
}

std::array<float, 2> ModulationNode::process_frame(float in_left, float in_right) {
    left.process_block(&in_left, 1);
    right.process_block(&in_right, 1);
    return {in_left, in_right};
}

void ModulationNode::reset() {
    // Starts from applied, so a reset keeps values set since construction.
    ModulationSettings s = modulation_settings(applied[0], applied);
    left.apply_settings_snapped(s);
    ModulationSettings t = modulation_settings(applied[0], applied);
    right.apply_settings_snapped(t);
    left.reset();
    right.reset();
}

}  // namespace tv::fx
