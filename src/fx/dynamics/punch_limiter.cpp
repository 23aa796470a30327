#include "fx/dynamics/punch_limiter.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

PunchLimiter::PunchLimiter(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    release_coeff_ = one_pole_pole(0.075f * sample_rate_);
}

void PunchLimiter::set(const PunchLimiterSettings& s) {
    const float punch = s.punch;
    punch_ = std::isfinite(punch) ? std::clamp(punch, 0.0f, 1.0f) : 0.0f;

    const float ceiling_db = s.ceiling_db;
    ceiling_ = std::isfinite(ceiling_db) ? std::pow(10.0f, std::clamp(ceiling_db, punch_limiter_ranges.ceiling_db.min, punch_limiter_ranges.ceiling_db.max) / 20.0f) : 1.0f;

    const float style = std::round(s.style);
    float release_ms = s.release_ms;
    release_ms = std::isfinite(release_ms) ? std::clamp(release_ms, punch_limiter_ranges.release_ms.min, punch_limiter_ranges.release_ms.max)
                                           : punch_limiter_ranges.release_ms.min;
    if (style == 2.0f) {
        release_ms = std::max(release_ms * 0.45f, 12.0f);
    } else if (style == 1.0f) {
        release_ms = std::max(release_ms * 0.65f, 15.0f);
    }
    release_coeff_ = one_pole_pole(release_ms * 0.001f * sample_rate_);
}

void PunchLimiter::process(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) {
        reduction_db_ = 0.0f;
        return;
    }
    const float c = std::max(ceiling_, 0.05f);
    const float drive = punch_ * 0.14f + 1.0f;
    // A NaN sample is muted rather than passed on; the clamp alone would keep it.
    const auto bound = [c](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -c, c); };
    const float held = gain_;
    if ((held - 1.0f) * release_coeff_ + 1.0f == held) {
        // The release rests here (at 1, or where its step rounds back to the same float),
        // so a block whose peaks all stay within the ceiling keeps this gain throughout.
        bool within = true;
        for (std::size_t i = 0; i < n; ++i) {
            within = within & !(std::abs(left[i] * drive) > c) & !(std::abs(right[i] * drive) > c);
        }
        if (within) {
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = bound(left[i] * drive * held);
                right[i] = bound(right[i] * drive * held);
            }
            const float lowest = std::min(1.0f, held);
            reduction_db_ =
                lowest < 0.999f ? std::clamp(-20.0f * std::log10(std::max(lowest, 1e-5f)), 0.0f, 24.0f) : 0.0f;
            return;
        }
    }
    float lowest = 1.0f;
    // The gain runs in a local: the channels' floats could alias the members, which
    // would keep the recursion going through memory.
    float gain = gain_;
    const float release = release_coeff_;
    for (std::size_t i = 0; i < n; ++i) {
        const float l = left[i] * drive;
        const float r = right[i] * drive;
        // std::fmax without the library call: a NaN side gives the other side.
        const float al = std::abs(l);
        const float ar = std::abs(r);
        const float peak = (al > ar || std::isnan(ar)) ? al : ar;
        const float target = peak > c ? c / peak : 1.0f;
        if (target < gain) {
            gain = target;
        } else {
            gain = (gain - target) * release + target;
        }
        left[i] = bound(l * gain);
        right[i] = bound(r * gain);
        lowest = std::min(lowest, gain);
    }
    gain_ = gain;
    reduction_db_ = lowest < 0.999f ? std::clamp(-20.0f * std::log10(std::max(lowest, 1e-5f)), 0.0f, 24.0f) : 0.0f;
}

}  // namespace tv::fx
