#include "fx/dsp/fractional_delay_table.hpp"

#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

FractionalDelayTable build_table() {
    FractionalDelayTable t;
    constexpr auto rows = FractionalDelayTable::kRows;
    constexpr auto cols = FractionalDelayTable::kColumns;
    t.values[FractionalDelayTable::kCentreRow * cols] = 1.0f;
    for (std::size_t p = 1; p < cols; ++p) {
        const double fraction = static_cast<double>(p) * 0.125;
        std::array<double, rows> h{};
        double sum = 0.0;
        for (std::size_t j = 0; j < rows; ++j) {
            const double a = static_cast<double>(j) - 64.0;
            // The window follows the integer offset, so it stays centred on row 64.
            h[j] = sinc(a + fraction) * sinc(a / 64.0);
            sum += h[j];
        }
        for (std::size_t j = 0; j < rows; ++j) t.values[j * cols + p] = static_cast<float>(h[j] / sum);
    }
    return t;
}

}  // namespace

const FractionalDelayTable& fractional_delay_table() {
    // Function-local static: built once under the compiler's thread-safe guard.
    static const FractionalDelayTable table = build_table();
    return table;
}

}  // namespace tv::fx
