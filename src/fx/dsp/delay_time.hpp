#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tv::fx {

// Delay in samples. A beat count of exactly 0 means free time (time_ms is used);
// otherwise the synced time beats * 60000 / tempo_bpm is clamped to 1..2000 ms.
double delay_samples_from_time(double time_ms, double beats, double tempo_bpm, double sample_rate);

// Tempo divisions by index; index 0 is free time (the rate or time control is used).
struct TimingDivision {
    std::string_view label;
    double beats;
};

inline constexpr std::array<TimingDivision, 8> kTimingDivisions{{
    {"Free time", 0.0},
    {"1/4", 1.0},
    {"1/8D", 0.75},
    {"1/4T", 2.0 / 3.0},
    {"1/8", 0.5},
    {"1/16D", 0.375},
    {"1/8T", 1.0 / 3.0},
    {"1/16", 0.25},
}};

// Beats of a division index; 0 (free time) for an index outside the table.
constexpr double timing_division_beats(std::size_t index) {
    return index < kTimingDivisions.size() ? kTimingDivisions[index].beats : 0.0;
}

}  // namespace tv::fx
