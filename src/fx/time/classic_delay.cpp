#include "fx/time/classic_delay.hpp"
#include "fx/core/control_ranges.hpp"
#include "fx/dsp/one_pole.hpp"

#include "fx/drive/tube_curve.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/sine_series.hpp"
#include "fx/time/wet_bypass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Tape wow: 0.65 Hz, 0.8 ms deep.
constexpr float kWowRadiansPerSecond = 4.08407f;
constexpr float kWowDepthSeconds = 0.0008f;

// sin of a phase in [0, 2 pi) in double precision (error near 1e-14): rounded to float it
// is the float the library's sinf gives, or next to it. One body serves the scalar path
// (D = double) and the vector paths (D a GCC vector of doubles).
template <class D>
[[gnu::always_inline]] inline D sine_of_phase(D phase) {
    constexpr double kPi = std::numbers::pi;
    D r = phase - kPi;  // sin(phase) = -sin(r)
    r = r > kPi / 2.0 ? kPi - r : r;
    r = r < -kPi / 2.0 ? -kPi - r : r;
    D s;
    sine_series(r, s);
    return -s;
}

// depth * sin(phase) over n phases.
template <class D, class F>
[[gnu::always_inline]] inline void wow_span(const float* phase, float* out, float depth, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    std::size_t i = 0;
    for (; i + w <= n; i += w) {
        F f;
        std::memcpy(&f, phase + i, sizeof f);
        const F r = depth * __builtin_convertvector(sine_of_phase(__builtin_convertvector(f, D)), F);
        std::memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; ++i) out[i] = depth * static_cast<float>(sine_of_phase(static_cast<double>(phase[i])));
}

using V2d = double __attribute__((vector_size(16)));
using V2f = float __attribute__((vector_size(8)));
using V4d = double __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));

[[gnu::target("avx2,fma")]] void wow_avx2(const float* phase, float* out, float depth, std::size_t n) {
    wow_span<V4d, V4f>(phase, out, depth, n);
}
[[gnu::target("sse4.1")]] void wow_sse41(const float* phase, float* out, float depth, std::size_t n) {
    wow_span<V2d, V2f>(phase, out, depth, n);
}

void wow_run(const float* phase, float* out, float depth, std::size_t n) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return wow_avx2(phase, out, depth, n);
        case SimdLevel::Sse41: return wow_sse41(phase, out, depth, n);
        case SimdLevel::Scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = depth * static_cast<float>(sine_of_phase(static_cast<double>(phase[i])));
}

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

float division_beats(float control) {
    const float index = std::round(control);
    if (!(index > 0.0f)) return 1.0f;  // "1/4"
    if (index == 1.0f) return 0.5f;    // "1/8"
    if (index == 2.0f) return 0.75f;   // "1/8 D"
    if (index == 3.0f) return 1.0f / 3.0f;  // "1/8 T"
    if (index == 4.0f) return 0.25f;   // "1/16"
    return 1.0f;
}

}  // namespace

ClassicDelay::ClassicDelay(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      left_line_(std::max<std::size_t>(2048, static_cast<std::size_t>(2.0f * sample_rate_))),
      right_line_(left_line_.size()),
      wet_(sample_rate_) {
    delay_samples_ = time_ms_ * 0.001 * sample_rate_;
}

void ClassicDelay::set(const ClassicDelaySettings& s) {
    const ClassicDelayRanges& r = classic_delay_ranges;
    time_ms_ = clamp_or(s.time_ms, r.time_ms.min, r.time_ms.max, time_ms_);
    feedback_ = clamp_or(s.feedback, r.feedback.min, r.feedback.max, feedback_);
    tone_hz_ = clamp_or(s.tone_hz, r.tone_hz.min, r.tone_hz.max, tone_hz_);
    mix_ = clamp_or(s.mix, 0.0f, 1.0f, mix_);
    sync_ = s.sync;
    division_beats_ = division_beats(s.division);
    mode_ = s.mode;
    if (std::isfinite(s.offset_ms)) {
        offset_target_ = static_cast<double>(std::clamp(s.offset_ms, r.offset_ms.min, r.offset_ms.max)) * sample_rate_ / 1000.0;
        if (!processed_) offset_samples_ = offset_target_;
    }
    wet_.set(s.low_cut_hz, s.high_cut_hz, s.width);
}

void ClassicDelay::set_tempo(double bpm) {
    if (std::isfinite(bpm)) tempo_bpm_ = bpm;
}

float ClassicDelay::target_time_ms() const {
    if (sync_) {
        const double beat_ms = 60000.0 / std::clamp(tempo_bpm_, 40.0, 260.0);
        return static_cast<float>(std::clamp(beat_ms * division_beats_, static_cast<double>(classic_delay_ranges.time_ms.min),
                                           static_cast<double>(classic_delay_ranges.time_ms.max)));
    }
    return mode_ == DelayMode::Slapback ? std::min(time_ms_, kSlapbackMaxMs) : time_ms_;
}

void ClassicDelay::process(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const std::size_t length = left_line_.size();
    const auto length_f = static_cast<double>(length);
    const double r = sample_rate_;
    const double target = std::min(length_f - 8.0, std::max(16.0, target_time_ms() * 0.001 * r));
    const double glide = one_pole_coefficient_by_exp(0.045 * r);

    const DelayMode mode = mode_;
    float cutoff = tone_hz_;
    if (mode == DelayMode::Tape) cutoff = std::min(cutoff, 3800.0f);
    if (mode == DelayMode::Slapback) cutoff = std::min(cutoff, 4500.0f);
    const float damp = std::clamp(
        1.0f - std::exp(-kTwoPi * std::min(0.42f * sample_rate_, std::max(200.0f, cutoff)) / sample_rate_), 0.01f,
        0.99f);
    const float fb = mode == DelayMode::Slapback ? feedback_ * 0.45f : feedback_;
    const double offset_glide = one_pole_coefficient_by_exp(24.0 * r / 1000.0);
    const float wow_depth = mode == DelayMode::Tape ? kWowDepthSeconds * sample_rate_ : 0.0f;
    const float phase_step = kWowRadiansPerSecond / sample_rate_;
    const float right_scale = mode == DelayMode::PingPong ? 0.5f : 1.015f;
    const float mix = mix_;
    const float dry = std::clamp(2.0f * (1.0f - mix), 0.0f, 1.0f);
    const auto max_read = static_cast<float>(length_f - 4.0);

    // A delay that has not run yet starts on its time rather than gliding to it.
    if (!processed_) delay_samples_ = target;
    if (n > 0) processed_ = true;

    // The state runs in locals: the lines and the buffers are floats like several
    // members, so every recursion would otherwise go through memory.
    double delay = delay_samples_;
    double offset = offset_samples_;
    float phase = tape_phase_;
    float damp_l = damp_left_;
    float damp_r = damp_right_;
    std::size_t w = write_;
    float* const line_l = left_line_.data();
    float* const line_r = right_line_.data();
    WetStage wet = wet_;

    // A glide that has come to rest stays put for the whole block (its target holds).
    const bool delay_moves = delay + (target - delay) * glide != delay;
    const bool offset_moves = offset + std::clamp((offset_target_ - offset) * offset_glide, -0.25, 0.25) != offset;
    const bool wet_through = wet_stage_passes_through(wet);
    if (wet_through && n > 0) wet.running = true;

    constexpr std::size_t kChunk = 64;
    alignas(32) float dl[kChunk];
    alignas(32) float dr[kChunk];
    alignas(32) float wow[kChunk];
    // Room for the tanh's padding to whole groups of four.
    alignas(32) float yl[kChunk + 4] = {};
    alignas(32) float yr[kChunk + 4] = {};
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        // The read times do not depend on the signal.
        alignas(32) float df[kChunk];
        alignas(32) float of[kChunk];
        for (std::size_t i = 0; i < m; ++i) {
            if (delay_moves) delay += (target - delay) * glide;
            // The phase stays below 2 pi + step, so one subtraction wraps it exactly.
            phase += phase_step;
            if (phase >= kTwoPi) phase -= kTwoPi;
            wow[i] = phase;
            if (offset_moves) offset += std::clamp((offset_target_ - offset) * offset_glide, -0.25, 0.25);
            df[i] = static_cast<float>(delay);
            of[i] = static_cast<float>(offset);
        }
        if (wow_depth == 0.0f) {
            std::fill(wow, wow + m, 0.0f);
        } else {
            wow_run(wow, wow, wow_depth, m);
        }
        float nearest = max_read;
        for (std::size_t i = 0; i < m; ++i) {
            const float d = df[i];
            const float o = of[i];
            dl[i] = std::clamp(d + wow[i] + std::max(0.0f, -o), 4.0f, max_read);
            dr[i] = std::clamp(d * right_scale + wow[i] + std::max(0.0f, o), 4.0f, max_read);
            nearest = std::min(nearest, std::min(dl[i], dr[i]));
        }
        // Every read lies at least `nearest` (>= 4) frames back, so a run that short
        // reads only frames written before it: it can read all, then write all.
        const auto run = static_cast<std::size_t>(nearest);
        for (std::size_t from = 0; from < m; from += run) {
            const std::size_t to = std::min(m, from + run);
            std::size_t wi = w;
            for (std::size_t i = from; i < to; ++i) {
                // w is the slot the next frame goes to, so k frames ago sits at w - k.
                const auto read = [&](const float* line, float d) {
                    const auto whole = static_cast<std::size_t>(d);
                    const float frac = d - static_cast<float>(whole);
                    const std::size_t ia = wi >= whole ? wi - whole : wi + length - whole;
                    const std::size_t ib = ia == 0 ? length - 1 : ia - 1;
                    const float a = line[ia];
                    const float b = line[ib];
                    return a + (b - a) * frac;
                };
                damp_l += (read(line_l, dl[i]) - damp_l) * damp;
                damp_r += (read(line_r, dr[i]) - damp_r) * damp;
                yl[i] = damp_l;
                yr[i] = damp_r;
                wi = wi + 1 == length ? 0 : wi + 1;
            }
            // The repeats of this run, left then right (tape: saturated, both at once).
            alignas(32) float rep[2 * (kChunk + 4)];
            const std::size_t padded = (to - from + 3) & ~std::size_t{3};
            float* const fl = rep;
            float* const fr = rep + padded;
            if (mode == DelayMode::Tape) {
                for (std::size_t i = 0; i < padded; ++i) {
                    fl[i] = 1.15f * yl[from + i];
                    fr[i] = 1.15f * yr[from + i];
                }
                tanh_run(rep, rep, 2 * padded);
                for (std::size_t i = 0; i < 2 * padded; ++i) rep[i] *= 0.9f;
            } else {
                std::copy(yl + from, yl + to, fl);
                std::copy(yr + from, yr + to, fr);
            }
            for (std::size_t i = from; i < to; ++i) {
                // A non-finite sample would stay in the lines for good.
                const float xl = std::isfinite(left[start + i]) ? left[start + i] : 0.0f;
                const float xr = std::isfinite(right[start + i]) ? right[start + i] : 0.0f;
                const float rl = fl[i - from];
                const float rr = fr[i - from];
                if (mode == DelayMode::PingPong) {
                    // Only the left line takes the input, so the repeats bounce left, right, left...
                    line_l[w] = std::clamp(rr * fb + (xl + xr) * 0.5f, -2.0f, 2.0f);
                    line_r[w] = std::clamp(rl * fb, -2.0f, 2.0f);
                } else {
                    line_l[w] = std::clamp(rl * fb + xl, -2.0f, 2.0f);
                    line_r[w] = std::clamp(rr * fb + xr, -2.0f, 2.0f);
                }
                w = w + 1 == length ? 0 : w + 1;

                float wl = yl[i];
                float wr = yr[i];
                if (!wet_through) {
                    const auto y = wet.process(wl, wr);
                    wl = y[0];
                    wr = y[1];
                }
                left[start + i] = std::clamp(wl * mix + xl * dry, -1.8f, 1.8f);
                right[start + i] = std::clamp(wr * mix + xr * dry, -1.8f, 1.8f);
            }
        }
    }

    delay_samples_ = delay;
    offset_samples_ = offset;
    tape_phase_ = phase;
    damp_left_ = damp_l;
    damp_right_ = damp_r;
    write_ = w;
    wet_ = wet;
}

void ClassicDelay::reset() {
    std::fill(left_line_.begin(), left_line_.end(), 0.0f);
    std::fill(right_line_.begin(), right_line_.end(), 0.0f);
    write_ = 0;
    damp_left_ = 0.0f;
    damp_right_ = 0.0f;
    tape_phase_ = 0.0f;
    offset_samples_ = offset_target_;
    processed_ = false;
    wet_.reset();
}

}  // namespace tv::fx
