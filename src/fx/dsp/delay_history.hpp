#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace tv::fx {

// Ring of past samples with a count of its nonzero entries, so owners can skip a
// silent history without scanning it. Only construction allocates.
class DelayHistory {
public:
    DelayHistory() = default;
    // Lengths come from the storage planner, which never plans fewer than 3 samples.
    explicit DelayHistory(std::size_t length);

    std::size_t length() const { return samples_.size(); }
    // Samples in the ring that are not equal to 0 (a NaN counts).
    std::size_t nonzero() const { return nonzero_; }
    // Index the next sample goes to; the newest sample sits one before it.
    std::size_t position() const { return position_; }
    std::span<const float> samples() const { return samples_; }

    void clear();

    // Subnormal input is stored as +0.
    void write(float x) {
        if (samples_.empty()) return;
        if (x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min()) x = 0.0f;
        float& slot = samples_[position_];
        if (x != 0.0f) ++nonzero_;
        if (slot != 0.0f) --nonzero_;
        slot = x;
        if (++position_ == samples_.size()) position_ = 0;
    }

    // Catmull-Rom read between the sample `delay` ago and the one before it; delay 1
    // is the newest sample. Callers keep 1 <= delay and floor(delay) + 2 <= length.
    // Between delays 1 and 2 the newer neighbour has not been written yet (its slot
    // holds the oldest sample), so the newest sample stands in for it.
    float read_cubic(double delay) const {
        const std::size_t n = samples_.size();
        if (n == 0) return 0.0f;
        std::size_t d = saturate_index(delay);
        const float t = static_cast<float>(delay - static_cast<double>(d));
        // Out-of-contract delays are kept inside the ring.
        d = std::min(d, n);
        const auto off = static_cast<std::ptrdiff_t>(d);
        const float y0 = at(off);
        const float y_m1 = d > 1 ? at(off - 1) : y0;
        return catmull_rom(y_m1, y0, at(off + 1), at(off + 2), t);
    }

    // read_cubic of two histories of one length written in step (the same position),
    // at one delay; the index work is shared and most reads need no wrap.
    static std::array<float, 2> read_cubic_pair(const DelayHistory& a, const DelayHistory& b, double delay) {
        const std::size_t n = a.samples_.size();
        if (n != 0 && b.samples_.size() == n && a.position_ == b.position_) {
            std::size_t d = saturate_index(delay);
            const float t = static_cast<float>(delay - static_cast<double>(d));
            d = std::min(d, n);
            // The four neighbours, oldest first, start `d + 2` places before the position.
            const std::size_t first = span_start(a.position_, d + 2, n);
            if (d >= 2 && first + 3 < n) {
                const float* x = a.samples_.data() + first;
                const float* y = b.samples_.data() + first;
                return {catmull_rom(x[3], x[2], x[1], x[0], t), catmull_rom(y[3], y[2], y[1], y[0], t)};
            }
        }
        return {a.read_cubic(delay), b.read_cubic(delay)};
    }

    // Linear read; delay 0 is the newest sample. Callers keep 0 <= delay and
    // floor(delay + 1) + 1 <= length.
    double read_linear(double delay) const {
        const std::size_t n = samples_.size();
        if (n == 0) return 0.0;
        const double e = delay + 1.0;
        std::size_t d = saturate_index(e);
        const float t = static_cast<float>(e - static_cast<double>(d));
        d = std::min(d, n);
        const auto off = static_cast<std::ptrdiff_t>(d);
        const float a = at(off);
        const float b = at(off + 1);
        return static_cast<double>(a + (b - a) * t);
    }

    // read_linear of two histories written in step, as read_cubic_pair.
    static std::array<double, 2> read_linear_pair(const DelayHistory& a, const DelayHistory& b, double delay) {
        const std::size_t n = a.samples_.size();
        if (n != 0 && b.samples_.size() == n && a.position_ == b.position_) {
            const double e = delay + 1.0;
            std::size_t d = saturate_index(e);
            const float t = static_cast<float>(e - static_cast<double>(d));
            d = std::min(d, n);
            const std::size_t first = span_start(a.position_, d + 1, n);
            if (first + 1 < n) {
                const float* x = a.samples_.data() + first;
                const float* y = b.samples_.data() + first;
                return {static_cast<double>(x[1] + (x[0] - x[1]) * t), static_cast<double>(y[1] + (y[0] - y[1]) * t)};
            }
        }
        return {a.read_linear(delay), b.read_linear(delay)};
    }

    // Integer part with saturation: negative and NaN give 0.
    static std::size_t saturate_index(double v) {
        if (!(v > 0.0)) return 0;
        if (v >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
        return static_cast<std::size_t>(v);
    }

    // The four-point Catmull-Rom interpolation of the cubic reads (y0 at t = 0, y1 at t = 1).
    static float catmull_rom(float y_m1, float y0, float y1, float y2, float t) {
        const float c1 = 0.5f * (y1 - y_m1);
        const float m = 0.5f * (y2 - y0);
        const float d1 = y1 - y0;
        const float c2 = 3.0f * d1 - 2.0f * c1 - m;
        const float c3 = m + c1 - 2.0f * d1;
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

private:
    // Index `back` places before `position` in a ring of n, for back <= n + 2; n (never a
    // valid start) when it would need more than one wrap.
    static std::size_t span_start(std::size_t position, std::size_t back, std::size_t n) {
        if (back <= position) return position - back;
        if (back <= position + n) return position + n - back;
        return n;
    }

    // Sample `offset` places before the write position, offset in [-1, length + 2].
    float at(std::ptrdiff_t offset) const {
        const auto n = static_cast<std::ptrdiff_t>(samples_.size());
        std::ptrdiff_t i = static_cast<std::ptrdiff_t>(position_) - offset;
        if (i < 0) i += n;
        if (i < 0) i += n;
        if (i < 0) i += n;
        if (i >= n) i -= n;
        return samples_[static_cast<std::size_t>(i)];
    }

    std::vector<float> samples_;
    std::size_t nonzero_ = 0;
    std::size_t position_ = 0;
};

// A group of zeroed histories in layout order, one per planned length.
template <std::size_t N>
    requires(N == 2 || N == 4 || N == 6 || N == 8)
std::array<DelayHistory, N> make_delay_history_group(std::span<const std::size_t, N> lengths) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<DelayHistory, N>{DelayHistory(lengths[I])...};
    }(std::make_index_sequence<N>{});
}

template <std::size_t N>
    requires(N == 2 || N == 4 || N == 6 || N == 8)
std::array<DelayHistory, N> make_delay_history_group(const std::array<std::size_t, N>& lengths) {
    return make_delay_history_group<N>(std::span<const std::size_t, N>(lengths));
}

}  // namespace tv::fx
