/*
 * Turns times and sample rates into buffer sizes. history_layout sizes each history through
 * history_length and adds its bytes to a checked running total, returning the first error it
 * meets. resonance_layout works separately, and both paths use saturate_count to convert doubles
 * to counts.
 */
#include "fx/core/layout.hpp"

#include <cmath>
#include <limits>

namespace tv::fx {

namespace {

constexpr std::size_t max_history_length = std::size_t{1} << 61;

}  // namespace

std::size_t saturate_count(double v) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(v > 0.0)) return 0;
    // The limit is 2^64; casting a double that large to a 64-bit count would be undefined.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

Result<std::size_t, LayoutError> history_length(double ms, double sample_rate) {
    const double samples = std::ceil(ms * sample_rate * 0.001);
    const std::size_t whole = saturate_count(samples);
    // Rejects saturated counts too, before adding 3 could wrap. For example, 10 ms at 48000 Hz
    // gives 480, returned as 483.
    if (whole >= max_history_length - 3) return tv::unexpected(LayoutError::CapacityOverflow);
    return whole + 3;
}

Result<HistoryLayout, LayoutError> history_layout(std::span<const double> lengths_ms, double sample_rate) {
    const std::size_t n = lengths_ms.size();
    if (n != 2 && n != 4 && n != 6 && n != 8) return tv::unexpected(LayoutError::InvalidShape);
    HistoryLayout out;
    out.count = n;
    out.sample_rate = sample_rate;
    for (std::size_t i = 0; i < n; ++i) {
        auto length = history_length(lengths_ms[i], sample_rate);
        if (!length) return tv::unexpected(length.error());
        out.lengths[i] = *length;
        out.bytes[i] = *length * 4;  // length < 2^61, cannot overflow
        auto total = out.storage.checked_add(StorageSize{out.bytes[i], 1});
        if (!total) return tv::unexpected(total.error());
        out.storage = *total;
    }
    return out;
}

ResonanceLayout resonance_layout(float sample_rate) {
    const double fs = static_cast<double>(sample_rate);
    // At 96000 Hz, d is 2 and r is 48000; 1264 bins then round up to n = 2048.
    const double d = std::max(1.0, std::floor(fs / 36000.0));
    const double r = fs / d;
    const double bins = std::ceil(r / 38.0);
    std::size_t n = 1;
    if (bins >= 2.0) {
        const std::size_t want = saturate_count(bins);
        while (n < want) n <<= 1;
    }
    return ResonanceLayout{static_cast<std::uint32_t>(d), r, n, sample_rate};
}

}  // namespace tv::fx
