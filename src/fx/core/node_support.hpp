#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/invariant.hpp"

namespace tv::fx {

// Stops the program on a broken internal invariant with its fixed message; user
// input never reaches these.
using tv::invariant_failed;

inline void require_values(std::span<const double> values, std::size_t count, const char* message) {
    if (values.size() < count) invariant_failed(message);
}

// Node wrappers compare control values bit for bit: -0.0 differs from 0.0, and a
// repeated NaN of the same bits is no change.
inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether any value in [from, to) differs in its bits from the stored one.
template <typename T, std::size_t N>
bool differ(std::span<const T> now, const std::array<T, N>& stored, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!same_bits(now[i], stored[i])) return true;
    }
    return false;
}

}  // namespace tv::fx
