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
    float r = std::fmod(p, 1.0f);
    if (r < 0.0f) r += 1.0f;
    if (!std::isfinite(r) || r >= 1.0f) return 0.0f;
    return r;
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

float VocoderStretch::read_head(float head_phase) const {
    const std::size_t length = ring_.size();
    const float w = static_cast<float>(window_);
    float delay = ratio_ >= 1.0f ? (1.0f - head_phase) * w : head_phase * w;
    if (std::isfinite(delay)) {
        delay = std::clamp(delay, 0.0f, static_cast<float>(length >= 2 ? length - 2 : 0));
    } else {
        delay = 0.0f;
    }
    const double len = static_cast<double>(length);
    double r = std::fmod(static_cast<double>(write_pos_) - static_cast<double>(delay) - 1.0, len);
    if (r < 0.0) r += len;
    if (!std::isfinite(r) || r >= len) r = 0.0;
    const double i = std::floor(r);
    const float f = static_cast<float>(std::clamp(r - i, 0.0, 1.0));
    const std::size_t j = static_cast<std::size_t>(i) % length;
    const std::size_t k = (j + 1) % length;
    return (1.0f - f) * ring_[j] + f * ring_[k];
}

float VocoderStretch::process(float x) {
    const float xc = std::clamp(x, -1.0f, 1.0f);
    ring_[write_pos_] = xc;
    write_pos_ = (write_pos_ + 1) % ring_.size();
    if (step_ == 0.0f) return xc;

    const float pa = phase_;
    const float pb = wrap_unit(phase_ + 0.5f);
    const float sa = read_head(pa);
    const float sb = read_head(pb);
    const float wa = 0.5f - 0.5f * std::cos(wrap_unit(pa) * kTwoPi);
    const float wb = 0.5f - 0.5f * std::cos(wrap_unit(pb) * kTwoPi);
    const float y = (sa * wa + sb * wb) / std::max(wa + wb, 0.000001f);
    phase_ = wrap_unit(phase_ + step_);
    return std::clamp(y, -1.0f, 1.0f);
}

}  // namespace tv::fx
