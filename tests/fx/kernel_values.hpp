#pragma once

// Parameter value arrays for the studio kernels built from their descriptor rows.

#include <array>
#include <cstddef>
#include <random>

#include "fx/graph/descriptors.hpp"

namespace tv::test {

// Every parameter at its default, descriptor order.
template <std::size_t N>
std::array<double, N> default_values(tv::fx::NodeKindId kind) {
    const auto rows = tv::fx::descriptor_rows(kind);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].default_value;
    return out;
}

// Each parameter at its minimum or maximum (random pick per slot), with
// frequency maxima held at 0.45 fs.
template <std::size_t N>
std::array<double, N> extreme_values(tv::fx::NodeKindId kind, float sample_rate, std::mt19937& rng) {
    const auto rows = tv::fx::descriptor_rows(kind);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto adapted = tv::fx::adapt_descriptor(rows[i], sample_rate);
        const auto& d = adapted ? *adapted : rows[i];
        out[i] = (rng() & 1u) ? d.max : d.min;
    }
    return out;
}

// A deterministic noise burst in -amp..amp.
inline float noise(std::mt19937& rng, float amp = 1.0f) {
    return std::uniform_real_distribution<float>(-amp, amp)(rng);
}

}  // namespace tv::test
