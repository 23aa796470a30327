#pragma once

// Helpers shared by the tests of the drive-type and pitch modules.

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <algorithm>
#include <numbers>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::test {

// The 38 control values of one kind: catalogue defaults, then raw overrides
// (unclamped, so tests can pass values outside a control's range).
class ModuleControls {
public:
    explicit ModuleControls(engine::ModuleKind kind) : info_(&engine::module_kind_info(kind)) {
        for (std::size_t i = 0; i < info_->controls.size(); ++i) values_[i] = info_->controls[i].default_value;
    }
    ModuleControls(engine::ModuleKind kind, std::initializer_list<std::pair<std::string_view, float>> overrides)
        : ModuleControls(kind) {
        for (const auto& [key, value] : overrides) set(key, value);
    }
    ModuleControls& set(std::string_view key, float value) {
        values_[info_->find_param(key).value()] = value;
        return *this;
    }
    void apply(engine::RackModule& module) const { module.set_controls(engine::ControlValues(values_), *info_); }

private:
    const engine::ModuleKindInfo* info_;
    std::array<float, engine::max_module_controls> values_{};
};

inline std::vector<float> sine(double hz, double rate, std::size_t n, double amplitude, double phase = 0.0) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
    return out;
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise(std::size_t n, float amplitude, std::uint32_t seed = 12345u) {
    std::vector<float> out(n);
    for (float& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// Naive DFT of the samples at one frequency, scaled so a sine of amplitude A gives A.
inline std::complex<double> dft_at(std::span<const float> x, double hz, double rate) {
    std::complex<double> acc{};
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const std::complex<double> rotate = std::polar(1.0, -w);
    std::complex<double> phasor{1.0, 0.0};
    for (std::size_t n = 0; n < x.size(); ++n) {
        acc += static_cast<double>(x[n]) * phasor;
        // Re-anchor now and then so rounding in the running product never builds up.
        phasor = (n % 1024 == 1023) ? std::polar(1.0, -w * static_cast<double>(n + 1)) : phasor * rotate;
    }
    return acc * (2.0 / static_cast<double>(x.size()));
}

// The frequency with the largest DFT magnitude between lo and hi: a coarse scan, then a fine one.
inline double dominant_frequency(std::span<const float> x, double rate, double lo, double hi) {
    auto best_in = [&](double from, double to, double step) {
        double best = from, best_mag = -1.0;
        for (double f = from; f <= to; f += step) {
            const double mag = std::abs(dft_at(x, f, rate));
            if (mag > best_mag) best_mag = mag, best = f;
        }
        return best;
    };
    const double coarse_step = rate / static_cast<double>(x.size()) / 2.0;
    const double coarse = best_in(lo, hi, coarse_step);
    return best_in(coarse - coarse_step, coarse + coarse_step, coarse_step / 50.0);
}

// The fundamental frequency by normalised autocorrelation: the shortest lag between
// rate / hi and rate / lo whose correlation peaks near the best, refined by a parabola.
inline double autocorrelation_frequency(std::span<const float> x, double rate, double lo, double hi) {
    const auto min_lag = static_cast<std::size_t>(rate / hi);
    const auto max_lag = static_cast<std::size_t>(rate / lo) + 1;
    const std::size_t span = x.size() - max_lag - 1;
    std::vector<double> r(max_lag + 2, 0.0);
    for (std::size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t n = 0; n < span; ++n) {
            const double a = x[n], b = x[n + lag];
            xy += a * b, xx += a * a, yy += b * b;
        }
        r[lag] = xy / std::sqrt(xx * yy + 1e-30);
    }
    double best = 0.0;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double denom = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double offset = denom != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0.0;
            return rate / (static_cast<double>(lag) + offset);
        }
    }
    return 0.0;
}

inline float peak_abs(std::span<const float> x) {
    float peak = 0.0f;
    for (float s : x) peak = std::fmax(peak, std::fabs(s));
    return peak;
}

inline bool all_finite(std::span<const float> x) {
    for (float s : x)
        if (!std::isfinite(s)) return false;
    return true;
}

// Runs a mono module over the whole signal in blocks of the chain's size.
inline void process_in_blocks(engine::RackModule& module, std::span<float> x, std::size_t block = 128) {
    for (std::size_t at = 0; at < x.size(); at += block)
        module.process_mono(x.subspan(at, std::min(block, x.size() - at)));
}

}  // namespace tv::test
