#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "fx/core/storage.hpp"

namespace tv::fx {

// Planned lengths of 2, 4, 6 or 8 histories of 32-bit samples.
struct HistoryLayout {
    std::size_t count = 0;
    std::array<std::size_t, 8> lengths{};  // samples
    std::array<std::size_t, 8> bytes{};    // 4 x length
    StorageSize storage;                   // all histories together
    double sample_rate = 0.0;

    std::span<const std::size_t> length_list() const { return {lengths.data(), count}; }
};

// Samples for a history of `ms` at `sample_rate`: ceil(ms fs / 1000) + 3, so at
// least 3; a negative or NaN product counts as 0.
Result<std::size_t, LayoutError> history_length(double ms, double sample_rate);

// One history per entry of `lengths_ms` (2, 4, 6 or 8 of them).
Result<HistoryLayout, LayoutError> history_layout(std::span<const double> lengths_ms, double sample_rate);

// The resonance analyser's decimation, analysis rate and transform size.
struct ResonanceLayout {
    std::uint32_t decimation = 1;
    double analysis_rate = 0.0;
    std::size_t transform_size = 0;  // power of two
    float sample_rate = 0.0f;
};
ResonanceLayout resonance_layout(float sample_rate);

// Float to unsigned count with saturation: negative and NaN give 0.
std::size_t saturate_count(double v);

}  // namespace tv::fx
