/*
 * Sweeps chains of 4 to 12 first-order all-pass stages with an LFO and mixes their output with the
 * dry signal, which cuts moving notches. process works in runs of up to 64 frames: LFO phases,
 * their sines, the stage coefficients by way of sweep_run, then the chains in run_stages.
 * process_frame does the same for one frame with the standard math functions. Both advance the
 * same phase and chain memories, so calls to them continue from each other.
 */
#include "fx/modulation/classic_phaser.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/sine_series.hpp"
#include "fx/modulation/lfo_sine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

// ln(15.4): the sweep spans 220 Hz up to about 3.4 kHz.
constexpr float kSweepOctaves = 2.737903f;
constexpr std::size_t kSweepRun = 64;  // frames whose sweep is worked out together

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

using V2d = double __attribute__((vector_size(16)));
using V2u = std::uint64_t __attribute__((vector_size(16)));
using V4d = double __attribute__((vector_size(32)));
using V4u = std::uint64_t __attribute__((vector_size(32)));

// e^x for the sweep's exponents (0 .. 3): 2^n times the Taylor series of 2^f on
// [-1/2, 1/2] to degree 12, under 1e-15.
template <class D, class U>
[[gnu::always_inline]] inline D exp_sweep(D x) {
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2 = 0.6931471805599453;
    constexpr double kRound = 0x1.8p52;
    const D y = x * kLog2e;
    // Adding 1.5 * 2^52 rounds y to a whole number and leaves that number in the low mantissa
    // bits. It relies on strict floating-point evaluation: a compiler allowed to reassociate would
    // cancel the sum and the difference.
    const D t = y + kRound;
    const D n = t - kRound;
    const D g = (y - n) * kLn2;
    // Adding to D{} copies the constant into each lane. Horner's scheme then works down from 1/12!
    // to the constant term 1.
    D p = D{} + 1.0 / 479001600.0;
    for (const double c : {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                           1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
        p = p * g + c;
    }
    // The shift pushes out all but the low bits and puts n + 1023 in the exponent field, which is
    // the double 2^n; n = 1 gives 1024 << 52, or 2.0.
    const U scale = (__builtin_bit_cast(U, t) + 1023u) << 52;
    return p * __builtin_bit_cast(D, scale);
}

// tan x for the sweep's angles (0 .. 0.42 pi) as the ratio of the shared sine and cosine
// series: within 3e-15 of its value there.
template <class D>
[[gnu::always_inline]] inline D tan_sweep(D x) {
    D s;
    D c;
    sine_series(x, s);
    cosine_series(x, c);
    return s / c;
}

// Widens as many floats as D has lanes; a plain double reads one, which lets the scalar build
// share sweep_lanes.
template <class D>
[[gnu::always_inline]] inline D load(const float* p) {
    if constexpr (std::is_same_v<D, double>) {
        return *p;
    } else {
        constexpr std::size_t w = sizeof(D) / sizeof(double);
        D v;
        for (std::size_t k = 0; k < w; ++k) v[k] = p[k];
        return v;
    }
}

// Narrows and writes every lane, so the target needs room for a whole vector even at the end of a
// run.
template <class D>
[[gnu::always_inline]] inline void store(float* p, D v) {
    if constexpr (std::is_same_v<D, double>) {
        *p = static_cast<float>(v);
    } else {
        constexpr std::size_t w = sizeof(D) / sizeof(double);
        for (std::size_t k = 0; k < w; ++k) p[k] = static_cast<float>(v[k]);
    }
}

// The all-pass coefficients of a run of LFO values, the single-precision steps as in
// sweep_coefficient and the exponential and tangent in double.
template <class D, class U>
[[gnu::always_inline]] inline void sweep_lanes(const float* lfo, float* g, std::size_t n, float depth,
                                               float sample_rate) {
    // n must not exceed kSweepRun. That size is a multiple of each lane count, so rounding n up to
    // whole vectors stays within the buffers.
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    float u[kSweepRun];
    for (std::size_t i = 0; i < n; ++i) u[i] = ((0.5f + 0.5f * lfo[i]) * 0.85f * depth + 0.15f) * kSweepOctaves;
    // Fills the unused lanes of the last vector so that no uninitialised value is read: with n = 5
    // and four lanes, entries 5 to 7 become 0.
    for (std::size_t i = n; i < (n + w - 1) / w * w; ++i) u[i] = 0.0f;
    for (std::size_t i = 0; i < n; i += w) store(u + i, exp_sweep<D, U>(load<D>(u + i)));
    // Keeps the angle at or below 0.42 pi, short of the tangent's pole at pi / 2. At 8000 Hz the
    // limit is 3360 Hz, just under the top of the sweep.
    const float top = 0.42f * sample_rate;
    for (std::size_t i = 0; i < n; i += w) {
        for (std::size_t k = 0; k < w; ++k) {
            const float hz = std::clamp(220.0f * u[i + k], 40.0f, top);
            u[i + k] = std::numbers::pi_v<float> * hz / sample_rate;
        }
    }
    // Whole vectors are stored here first, and only n values are copied on, so g is not written
    // past its end.
    float out[kSweepRun];
    for (std::size_t i = 0; i < n; i += w) store(out + i, tan_sweep<D>(load<D>(u + i)));
    std::copy_n(out, n, g);
}

[[gnu::target("avx2,fma")]] void sweep_avx2(const float* lfo, float* g, std::size_t n, float depth, float fs) {
    sweep_lanes<V4d, V4u>(lfo, g, n, depth, fs);
}
[[gnu::target("sse4.1")]] void sweep_sse41(const float* lfo, float* g, std::size_t n, float depth, float fs) {
    sweep_lanes<V2d, V2u>(lfo, g, n, depth, fs);
}
void sweep_scalar(const float* lfo, float* g, std::size_t n, float depth, float fs) {
    sweep_lanes<double, std::uint64_t>(lfo, g, n, depth, fs);
}

// The AVX2 and SSE4.1 versions contain instructions that fault on a processor without them, so
// they are reached only through this choice. The AVX-512 level uses the AVX2 version.
void sweep_run(const float* lfo, float* g, std::size_t n, float depth, float fs) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return sweep_avx2(lfo, g, n, depth, fs);
        case SimdLevel::Sse41: return sweep_sse41(lfo, g, n, depth, fs);
        case SimdLevel::Scalar: break;
    }
    sweep_scalar(lfo, g, n, depth, fs);
}

float sweep_coefficient(float lfo, float depth, float sample_rate) {
    // The position runs from 0.15 to 0.15 + 0.85 * depth. At depth 0 it stays at 0.15, about 332
    // Hz; at depth 0.5 the peak is 0.575, about 1062 Hz; at depth 1 it reaches 3400 Hz.
    const float position = (0.5f + 0.5f * lfo) * 0.85f * depth + 0.15f;
    const float hz = std::clamp(220.0f * std::exp(position * kSweepOctaves), 40.0f, 0.42f * sample_rate);
    return std::tan(std::numbers::pi_v<float> * hz / sample_rate);
}

}  // namespace

float ClassicPhaser::AllpassChain::run(float x, float g, std::size_t stages) {
    // g is the tangent of an angle between 0 and 0.42 pi, so the divisor is above 1 and c lies
    // between -1 and about 0.59. At a quarter of the sample rate g = 1 and c = 0, which makes the
    // stage a plain one-sample delay.
    const float c = (g - 1.0f) / (g + 1.0f);
    for (std::size_t k = 0; k < stages; ++k) {
        if (!std::isfinite(x)) x = 0.0f;
        float y = c * (x - y_prev[k]) + x_prev[k];
        // A non-finite value left in the memories would come back in every later frame, so the
        // stage restarts from zero.
        if (!std::isfinite(y)) {
            x_prev[k] = 0.0f;
            y_prev[k] = 0.0f;
            y = 0.0f;
        } else {
            x_prev[k] = x;
            y_prev[k] = y;
        }
        x = y;
    }
    // The output of the last stage is what the next frame feeds back into the chain.
    feedback_memory = x;
    return x;
}

void ClassicPhaser::AllpassChain::clear() {
    x_prev.fill(0.0f);
    y_prev.fill(0.0f);
    feedback_memory = 0.0f;
}

ClassicPhaser::ClassicPhaser(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {}

void ClassicPhaser::set(const ClassicPhaserSettings& s) {
    rate_hz_ = clamp_or(s.rate_hz, classic_modulation_ranges.phaser_rate_hz.min, classic_modulation_ranges.phaser_rate_hz.max, rate_hz_);
    depth_ = clamp_or(s.depth, 0.0f, 1.0f, depth_);
    // The stages pass every frequency at unit gain, so a feedback below 1 is what makes the loop
    // die away.
    feedback_ = clamp_or(s.feedback, 0.0f, 0.88f, feedback_);
    mix_ = clamp_or(s.mix, 0.0f, 1.0f, mix_);
    const float stages = std::round(s.stages);
    // Anything but 0, 1 and 2 selects 12 stages, and so does NaN, which equals none of them.
    stage_count_ = stages == 0.0f ? 4 : stages == 1.0f ? 6 : stages == 2.0f ? 8 : 12;
}

// S is fixed at compile time, so the stage loop has a constant length. Only the first S memories
// are loaded and written back; the others keep what they held.
template <std::size_t S>
void ClassicPhaser::run_stages(float* left, float* right, const float* gl, const float* gr, std::size_t n,
                               float wet, float dry) {
    // The chains run in locals: the buffers could alias the members.
    std::array<float, S> xl_prev;
    std::array<float, S> yl_prev;
    std::array<float, S> xr_prev;
    std::array<float, S> yr_prev;
    std::copy_n(left_.x_prev.begin(), S, xl_prev.begin());
    std::copy_n(left_.y_prev.begin(), S, yl_prev.begin());
    std::copy_n(right_.x_prev.begin(), S, xr_prev.begin());
    std::copy_n(right_.y_prev.begin(), S, yr_prev.begin());
    float memory_l = left_.feedback_memory;
    float memory_r = right_.feedback_memory;
    const float feedback = feedback_;
    // The same step as in AllpassChain::run, working on the local copies.
    auto stage = [](float x, float c, float& x_prev, float& y_prev) {
        float y = c * (x - y_prev) + x_prev;
        if (!std::isfinite(y)) {
            x_prev = 0.0f;
            y_prev = 0.0f;
            y = 0.0f;
        } else {
            x_prev = x;
            y_prev = y;
        }
        return y;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        // The clamp bounds the feedback loop and turns an infinite sum into 1.8 or -1.8, but it
        // lets NaN through, which is why a finiteness test follows.
        float ml = std::clamp(xl + feedback * memory_l, -1.8f, 1.8f);
        float mr = std::clamp(xr + feedback * memory_r, -1.8f, 1.8f);
        const float cl = (gl[i] - 1.0f) / (gl[i] + 1.0f);
        const float cr = (gr[i] - 1.0f) / (gr[i] + 1.0f);
        // Only the chain's input can be non-finite: every stage hands on a finite value.
        if (!std::isfinite(ml)) ml = 0.0f;
        if (!std::isfinite(mr)) mr = 0.0f;
        for (std::size_t k = 0; k < S; ++k) {
            ml = stage(ml, cl, xl_prev[k], yl_prev[k]);
            mr = stage(mr, cr, xr_prev[k], yr_prev[k]);
        }
        memory_l = ml;
        memory_r = mr;
        left[i] = std::clamp(wet * ml + dry * xl, -1.8f, 1.8f);
        right[i] = std::clamp(wet * mr + dry * xr, -1.8f, 1.8f);
    }
    // Without this copy back, the next run would start from stale memories and click at the seam.
    std::copy_n(xl_prev.begin(), S, left_.x_prev.begin());
    std::copy_n(yl_prev.begin(), S, left_.y_prev.begin());
    std::copy_n(xr_prev.begin(), S, right_.x_prev.begin());
    std::copy_n(yr_prev.begin(), S, right_.y_prev.begin());
    left_.feedback_memory = memory_l;
    right_.feedback_memory = memory_r;
}

void ClassicPhaser::process(std::span<float> left, std::span<float> right) {
    // The LFO and the sweep of each run are worked out first, then the chains.
    const std::size_t n = std::min(left.size(), right.size());
    const double step = 2.0 * std::numbers::pi * rate_hz_ / sample_rate_;
    // At mix 1 both parts are 0.5, where a phase turn of half a cycle cancels fully; at mix 0 only
    // the dry signal is left.
    const float wet = 0.5f * mix_;
    const float dry = 1.0f - 0.5f * mix_;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    std::array<float, kSweepRun> at_l;
    std::array<float, kSweepRun> at_r;
    std::array<float, kSweepRun> lfo_l;
    std::array<float, kSweepRun> lfo_r;
    std::array<float, kSweepRun> gl;
    std::array<float, kSweepRun> gr;
    for (std::size_t start = 0; start < n; start += kSweepRun) {
        const std::size_t run = std::min(kSweepRun, n - start);
        double phase = phase_;
        for (std::size_t i = 0; i < run; ++i) {
            const auto p = static_cast<float>(phase);
            at_l[i] = p;
            // The right channel's LFO leads by 1.1 radians, about 63 degrees. The sum is left
            // unwrapped, as the sine is periodic.
            at_r[i] = p + 1.1f;
            // fmod without the call where the step lands in [2 pi, 4 pi).
            const double next = phase + step;
            phase = next >= 0.0 && next < kTwoPi ? next
                    : next >= kTwoPi && next < 2.0 * kTwoPi ? next - kTwoPi
                                                            : std::fmod(next, kTwoPi);
        }
        // Stored for each run, so the next run, block or process_frame call goes on from here.
        phase_ = phase;
        sine_run(at_l.data(), lfo_l.data(), run);
        sine_run(at_r.data(), lfo_r.data(), run);
        sweep_run(lfo_l.data(), gl.data(), run, depth_, sample_rate_);
        sweep_run(lfo_r.data(), gr.data(), run, depth_, sample_rate_);
        float* l = left.data() + start;
        float* r = right.data() + start;
        // Turns the stage count into a template argument; the default takes the 12 that set can
        // also choose.
        switch (stage_count_) {
            case 4: run_stages<4>(l, r, gl.data(), gr.data(), run, wet, dry); break;
            case 6: run_stages<6>(l, r, gl.data(), gr.data(), run, wet, dry); break;
            case 8: run_stages<8>(l, r, gl.data(), gr.data(), run, wet, dry); break;
            default: run_stages<12>(l, r, gl.data(), gr.data(), run, wet, dry); break;
        }
    }
}

std::array<float, 2> ClassicPhaser::process_frame(float xl, float xr) {
    const double step = 2.0 * std::numbers::pi * rate_hz_ / sample_rate_;
    const float wet = 0.5f * mix_;
    const float dry = 1.0f - 0.5f * mix_;
    const auto phase = static_cast<float>(phase_);
    const float gl = sweep_coefficient(std::sin(phase), depth_, sample_rate_);
    const float gr = sweep_coefficient(std::sin(phase + 1.1f), depth_, sample_rate_);
    phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);

    // Both feedback memories must be read before run, which overwrites them with this frame's
    // output.
    const float el = std::clamp(xl + feedback_ * left_.feedback_memory, -1.8f, 1.8f);
    const float er = std::clamp(xr + feedback_ * right_.feedback_memory, -1.8f, 1.8f);
    const float ml = left_.run(el, gl, stage_count_);
    const float mr = right_.run(er, gr, stage_count_);
    return {std::clamp(wet * ml + dry * xl, -1.8f, 1.8f), std::clamp(wet * mr + dry * xr, -1.8f, 1.8f)};
}

// Clears the phase and the signal memories only; rate, depth, feedback, mix and stage count stay
// as set.
void ClassicPhaser::reset() {
    phase_ = 0.0;
    left_.clear();
    right_.clear();
}

}  // namespace tv::fx
