#pragma once

#include <array>
#include <cstddef>

namespace tv::fx {

// 129 taps (rows) for each of eight fractional delays of p/8 sample (columns),
// row-major; column 0 is a unit impulse at row 64. Each other column is a sinc shifted
// by the fraction, windowed by a sinc on the integer offset, and summed to 1.
struct FractionalDelayTable {
    static constexpr std::size_t kRows = 129;
    static constexpr std::size_t kColumns = 8;
    static constexpr std::size_t kCentreRow = 64;

    std::array<float, kRows * kColumns> values{};

    float at(std::size_t row, std::size_t column) const { return values[row * kColumns + column]; }
};

// The process-wide table, built on the first call; concurrent first callers wait for
// it, later calls only read.
const FractionalDelayTable& fractional_delay_table();

}  // namespace tv::fx
