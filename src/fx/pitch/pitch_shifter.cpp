#include "fx/pitch/pitch_shifter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::fx {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kMinChangeSemitones = 0.001f;

float clamp_rate(float rate) {
    if (!std::isfinite(rate)) return 48000.0f;
    return std::clamp(rate, 8000.0f, 384000.0f);
}

// Position within one sweep cycle, always in [0, 1).
float wrap_unit(float p) {
    // The heads' positions stay below 2, where the remainder is one exact subtraction.
    if (p >= 0.0f && p < 2.0f) return p >= 1.0f ? p - 1.0f : p;
    float r = std::fmod(p, 1.0f);
    if (r < 0.0f) r += 1.0f;
    if (!std::isfinite(r) || r >= 1.0f) return 0.0f;
    return r;
}

// Linear read of one head at `head_phase` of its sweep; write_pos is the slot the next
// input goes to. Rising shifts sweep from the oldest sample towards the newest.
[[gnu::always_inline]] inline float read_head(const float* ring, std::size_t length, std::size_t write_pos, float window, bool rising,
                float head_phase) {
    float delay = rising ? (1.0f - head_phase) * window : head_phase * window;
    if (std::isfinite(delay)) {
        delay = std::clamp(delay, 0.0f, static_cast<float>(length >= 2 ? length - 2 : 0));
    } else {
        delay = 0.0f;
    }
    const double len = static_cast<double>(length);
    // write_pos < length and delay <= length - 2, so the position lies within one ring
    // length either side of 0 and needs at most one wrap (the exact remainder).
    double r = static_cast<double>(write_pos) - static_cast<double>(delay) - 1.0;
    if (r < 0.0) r += len;
    if (!(r < len)) r = 0.0;
    // r >= 0: truncation is the floor.
    const auto j = static_cast<std::size_t>(r);
    const float f = static_cast<float>(std::clamp(r - static_cast<double>(j), 0.0, 1.0));
    const std::size_t k = j + 1 == length ? 0 : j + 1;
    return (1.0f - f) * ring[j] + f * ring[k];
}

}  // namespace

VocoderStretch::VocoderStretch(float sample_rate) {
    sample_rate_ = clamp_rate(sample_rate);
    const long n = std::lround(0.06f * sample_rate_);
    window_ = static_cast<std::size_t>(std::clamp(n, 256L, 4096L));
    ring_.assign(4 * window_, 0.0f);
}

void VocoderStretch::set_semitones(float semitones) {
    const float s = std::isfinite(semitones) ? std::clamp(semitones, -kMaxSemitones, kMaxSemitones) : 0.0f;
    // Shifts a thousandth of a semitone apart count as one setting. The
    // operands are floats, so allow their representation error: 5.001f lies a
    // hair below 5 + 0.001 yet is meant as a change of a thousandth.
    const float tolerance =
        std::numeric_limits<float>::epsilon() * std::max({std::fabs(s), std::fabs(semitones_), 1.0f});
    if (std::fabs(s - semitones_) + tolerance < kMinChangeSemitones) return;
    semitones_ = s;
    ratio_ = std::exp2(s / 12.0f);
    step_ = std::min(std::fabs(ratio_ - 1.0f) / static_cast<float>(std::max<std::size_t>(window_, 1)), 0.25f);
    if (step_ == 0.0f) phase_ = 0.0f;
}

float VocoderStretch::process(float x) {
    float y = 0.0f;
    process(&x, &y, 1);
    return y;
}

void VocoderStretch::process(const float* in, float* out, std::size_t n) {
    // The moving state runs in locals: the ring is floats like the phase, so every
    // write to it would otherwise send the phase through memory.
    float* const ring = ring_.data();
    const std::size_t length = ring_.size();
    std::size_t write_pos = write_pos_;
    float phase = phase_;
    const float step = step_;
    const auto window = static_cast<float>(window_);
    const bool rising = ratio_ >= 1.0f;
    if (step == 0.0f) {
        for (std::size_t i = 0; i < n; ++i) {
            const float xc = std::clamp(in[i], -1.0f, 1.0f);
            ring[write_pos] = xc;
            write_pos = write_pos + 1 == length ? 0 : write_pos + 1;
            out[i] = xc;
        }
    }
    // Stage by stage over runs: the reads and the weights' angles (the only part that
    // depends on the frame before), then the weights, then the blend.
    constexpr std::size_t kRun = 64;
    for (std::size_t start = 0; step != 0.0f && start < n; start += kRun) {
        const std::size_t m = std::min(kRun, n - start);
        alignas(32) float sa[kRun];
        alignas(32) float sb[kRun];
        alignas(32) float wa[kRun];
        alignas(32) float wb[kRun];
        for (std::size_t i = 0; i < m; ++i) {
            const float xc = std::clamp(in[start + i], -1.0f, 1.0f);
            ring[write_pos] = xc;
            write_pos = write_pos + 1 == length ? 0 : write_pos + 1;
            const float pa = phase;
            const float pb = wrap_unit(phase + 0.5f);
            sa[i] = read_head(ring, length, write_pos, window, rising, pa);
            sb[i] = read_head(ring, length, write_pos, window, rising, pb);
            wa[i] = wrap_unit(pa) * kTwoPi;
            wb[i] = wrap_unit(pb) * kTwoPi;
            phase = wrap_unit(phase + step);
        }
        for (std::size_t i = 0; i < m; ++i) {
            wa[i] = 0.5f - 0.5f * std::cos(wa[i]);
            wb[i] = 0.5f - 0.5f * std::cos(wb[i]);
        }
        for (std::size_t i = 0; i < m; ++i) {
            const float y = (sa[i] * wa[i] + sb[i] * wb[i]) / std::max(wa[i] + wb[i], 0.000001f);
            out[start + i] = std::clamp(y, -1.0f, 1.0f);
        }
    }
    write_pos_ = write_pos;
    phase_ = phase;
}

}  // namespace tv::fx
