/*
 * Simulates a rotating speaker cabinet: a channel's input is split into two bands, and each band
 * is read back from its history at the flight time from a moving rotor to that channel's
 * microphone. Per frame the rotors advance and record their positions, the flight times are solved
 * from those records, and channel_step applies delays, gains and the cabinet low-pass.
 * process_block does this in runs of up to 16 frames, with the rotors stepped first for the whole
 * run. The scalar and vector paths repeat the same formulas, so a change to one has to be made in
 * the other.
 */
#include "fx/modulation/rotary_speaker.hpp"

#include "fx/dsp/angle_sin_cos.hpp"
#include "fx/modulation/lfo_sine.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"
#include "fx/time/history_reads.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tv::fx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kThousandLn10 = 2302.5850929940457;  // each glide covers 90 % in its time

// NaN differs even from itself, so the NaN-filled params_ of the constructor makes the first
// apply_params compute each cached coefficient.
bool differs(double a, double b) { return !(a == b); }

// A decaying filter state would otherwise linger in the subnormal range, where arithmetic is slow
// on many processors.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// The finite test has to come first because std::clamp would pass a NaN through. Every later use
// of the rate relies on the result lying in 8000 to 384000.
float clamp_rate(double fs) {
    if (!std::isfinite(fs)) return 48000.0f;
    return static_cast<float>(std::clamp(fs, 8000.0, 384000.0));
}

// Per-frame share of the remaining gap. With ms = 1000 and fs = 48000 the exponent is -2302.585 /
// 48000000, so after 48000 frames exp(-ln 10) = 0.1 of the gap is left. A time of 0 gives
// exp(-infinity) = 0 and a coefficient of 1, which is a jump.
double glide_coeff(double ms, double fs) { return 1.0 - std::exp(-kThousandLn10 / (ms * fs)); }

// Keeps a read inside the ring for out-of-domain geometry.
double clamp_delay(double delay, double low, const DelayHistory& h) {
    // An interpolated read also touches the slot one further back, so length - 2 is the longest
    // delay whose second slot is still the oldest one in the ring.
    const double top = static_cast<double>(h.length()) - 2.0;
    // Written as a negated comparison so that NaN also ends at the lower bound instead of reaching
    // an index conversion.
    if (!(delay >= low)) return low;
    return std::min(delay, top);
}

void clear_channel(RotaryChannel& ch) {
    ch.low_history.clear();
    ch.high_history.clear();
    for (Svf* s : {&ch.crossover.first, &ch.crossover.second}) {
        s->ic1 = 0.0;
        s->ic2 = 0.0;
    }
    ch.cabinet_state = 0.0f;
}

// The four flight-time solutions of a frame as the lanes of one vector (drum by left
// and right microphone, then horn by left and right): per lane exactly the scalar
// solution's operations, the history reads gathered lane by lane.
struct RotorLanes {
    const float* xs[4];
    const float* ys[4];
    vmath::V4i len;
    vmath::V4d top;  // len - 2
    vmath::V4d mic_x;
    vmath::V4d mic_y;
    // Law of cosines with the facing cosine c left open: squared distance = l2 - c * pr. For a
    // radius of 0.17 m and a microphone at 1 m, l2 = 1.0289 and pr = 0.34, giving 0.83 m at c = 1
    // and 1.17 m at c = -1.
    vmath::V4d l2;
    vmath::V4d pr;
    vmath::V4d radius;
    vmath::V4d omni;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Returns the cosine between the microphone's direction and the rotor's position as it was delay
// samples before base. Both coordinates are interpolated from the history and their dot product
// with the microphone's unit vector is taken. With len = 360, base = 2 and delay = 4.25: e = 5.25,
// d = 5, t = 0.25, i = -3 wraps to 357 and j = 356, so the result weighs slot 357 by 0.75 and slot
// 356 by 0.25.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline vmath::V4d rotor_facing(const RotorLanes& g, vmath::V4i base,
                                                                               vmath::V4d delay) {
    using namespace vmath;
    const V4d zero{};
    // clamp_delay with 0 below: NaN and negative give 0, then std::min with the top.
    V4d dc = delay >= zero ? delay : zero;
    dc = g.top < dc ? g.top : dc;
    const V4d e = dc + 1.0;
    V4i d = __builtin_convertvector(e, V4i);  // 1 <= e < len: truncation as saturate_index
    const V4f t = __builtin_convertvector(e - __builtin_convertvector(d, V4d), V4f);
    d = g.len < d ? g.len : d;
    V4i i = base - d;
    i = i < 0 ? i + g.len : i;
    V4i j = i - 1;
    j = j < 0 ? j + g.len : j;
    V4f xa, xb, ya, yb;
    for (int k = 0; k < 4; ++k) {
        xa[k] = g.xs[k][i[k]];
        xb[k] = g.xs[k][j[k]];
        ya[k] = g.ys[k][i[k]];
        yb[k] = g.ys[k][j[k]];
    }
    const V4d x = __builtin_convertvector(xa + (xb - xa) * t, V4d);
    const V4d y = __builtin_convertvector(ya + (yb - ya) * t, V4d);
    const V4d v = x * g.mic_x + y * g.mic_y;
    const V4d lo = zero - 1.0;
    const V4d hi = zero + 1.0;
    // Rounding can push the product slightly past 1. The bound keeps l2 - c * pr at or above (mic
    // - radius)^2, so the square root never sees a negative value.
    return v < lo ? lo : (hi < v ? hi : v);
}

// Rewinds the write position to where it stood lag frames ago. A single wrap is enough because a
// lag is below the run length, which rotor_run keeps below the ring length.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline vmath::V4i rotor_base(const RotorLanes& g, vmath::V4i pos,
                                                                             std::size_t lag) {
    const vmath::V4i b = pos - static_cast<std::int32_t>(lag);
    return b < 0 ? b + g.len : b;
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline vmath::V4d rotor_root(vmath::V4d v) {
    return vmath::V4d(_mm256_sqrt_pd(v));
}

// Turns the final facing cosine into flight time and directivity. cos_a is the angle seen from the
// rotor, between its outward direction and the line to the microphone. The factor is 1 when the
// rotor points at the microphone and omni when it points away; with omni = 0.24 and cos_a = 0 it
// is 0.76 * 0.25 + 0.24 = 0.43.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void rotor_finish(const RotorLanes& g, vmath::V4d c, double mic_m,
                                                                         double spm, double* delays, double* factors) {
    using namespace vmath;
    const V4d dist = rotor_root(g.l2 - c * g.pr);
    const V4d cos_a = (mic_m * c - g.radius) / dist;
    const V4d d = (cos_a + 1.0) / 2.0;
    const V4d out_delay = dist * spm;
    const V4d out_factor = (1.0 - g.omni) * d * d + g.omni;
    for (int k = 0; k < 4; ++k) {
        delays[k] = out_delay[k];
        factors[k] = out_factor[k];
    }
}

// Frames 0..n-1 with their rotor positions written lags[f] frames before the newest:
// two frames in lockstep so their chains overlap.
[[gnu::target("avx2,fma")]] void rotor_propagate_avx2(const RotorLanes& g, const std::size_t* positions,
                                                      const std::size_t* lags, std::size_t n, double mic_m, double spm,
                                                      double* delays, double* factors) {
    using namespace vmath;
    const V4d zero{};
    const V4i pos{static_cast<std::int32_t>(positions[0]), static_cast<std::int32_t>(positions[1]),
                  static_cast<std::int32_t>(positions[2]), static_cast<std::int32_t>(positions[3])};
    // The first guess places the source at the cabinet's centre, whose flight time is independent
    // of the rotor's angle.
    const V4d start = zero + mic_m * spm;
    std::size_t f = 0;
    for (; f + 2 <= n; f += 2) {
        const V4i b0 = rotor_base(g, pos, lags[f]);
        const V4i b1 = rotor_base(g, pos, lags[f + 1]);
        V4d d0 = start;
        V4d d1 = start;
        // Delay and emission position depend on each other, so this is a fixed-point iteration:
        // look up the position at the guessed delay, derive the distance, take it as the next
        // guess. The rotor turns little in one flight time (about 6 degrees at 6 Hz over 1 m), so
        // two rounds and the closing lookup are used.
        for (int step = 0; step < 2; ++step) {
            const V4d f0 = rotor_facing(g, b0, d0);
            const V4d f1 = rotor_facing(g, b1, d1);
            d0 = rotor_root(g.l2 - f0 * g.pr) * spm;
            d1 = rotor_root(g.l2 - f1 * g.pr) * spm;
        }
        const V4d c0 = rotor_facing(g, b0, d0);
        const V4d c1 = rotor_facing(g, b1, d1);
        rotor_finish(g, c0, mic_m, spm, delays + 4 * f, factors + 4 * f);
        rotor_finish(g, c1, mic_m, spm, delays + 4 * f + 4, factors + 4 * f + 4);
    }
    // Handles the last frame of an odd n with the same sequence of operations as the paired loop.
    for (; f < n; ++f) {
        const V4i b = rotor_base(g, pos, lags[f]);
        V4d d = start;
        for (int step = 0; step < 2; ++step) d = rotor_root(g.l2 - rotor_facing(g, b, d) * g.pr) * spm;
        rotor_finish(g, rotor_facing(g, b, d), mic_m, spm, delays + 4 * f, factors + 4 * f);
    }
}

[[gnu::target("avx2,fma")]] void angle_sin_cos_avx2(const double* angles, double* sines, double* cosines,
                                                    std::size_t n) {
    using namespace vmath;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V4d x, sin_out, cos_out;
        __builtin_memcpy(&x, angles + i, sizeof x);
        angle_sin_cos_lanes<V4d, V4u>(x, sin_out, cos_out);
        __builtin_memcpy(sines + i, &sin_out, sizeof sin_out);
        __builtin_memcpy(cosines + i, &cos_out, sizeof cos_out);
    }
    // The remaining one to three angles go through the scalar routine. Block output matches
    // frame-by-frame output only as long as this routine and the lane version agree.
    for (; i < n; ++i) {
        const auto [s, c] = angle_sin_cos(angles[i]);
        sines[i] = s;
        cosines[i] = c;
    }
}

// process_channel's read delays and gains for frames 0..n-1, lanes as the flight
// times' (drum left, drum right, horn left, horn right).
struct ChannelConstants {
    // Flight time in samples from the cabinet's centre to a microphone. It is the reference for
    // both the Doppler scaling and the distance gain.
    double d0;
    double doppler;
    double directivity;
    std::array<double, 4> weight;  // drum, drum, horn, horn balance
    std::array<double, 4> top;     // the read history's length - 2
};

// Writes 4 delays and 8 gains per frame; the gains alternate directivity and distance in lane
// order, so the left channel finds its own at 0, 1, 4, 5 and the right at 2, 3, 6, 7. These are
// the formulas of process_channel and must stay equal to them.
[[gnu::always_inline]] inline void channel_lanes(const ChannelConstants& c, const double* delays, const double* factors,
                                                 std::size_t n, double* reads, float* gains) {
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double delay = delays[4 * k + lane];
            // Scales only the deviation from d0: a doppler of 0 holds the read at d0 and removes
            // the pitch movement, 1 follows the real flight time. With d0 = 140, delay = 116 and
            // doppler = 0.5 the read is at 128.
            const double r = (delay - c.d0) * c.doppler + c.d0;
            reads[4 * k + lane] = !(r >= 1.0) ? 1.0 : (c.top[lane] < r ? c.top[lane] : r);
            gains[8 * k + 2 * lane] = static_cast<float>((factors[4 * k + lane] - 1.0) * c.directivity + 1.0);
            // The gain follows the inverse of distance, relative to the centre: a horn at 0.83 m
            // from a microphone 1 m away gives 1 / 0.83 = 1.2 before the balance weight.
            gains[8 * k + 2 * lane + 1] = static_cast<float>(c.weight[lane] * c.d0 / delay);
        }
    }
}

// The shared body is inlined here so that it is built for this function's instruction set; the
// formulas exist once for both variants.
[[gnu::target("avx2,fma")]] void channel_lanes_avx2(const ChannelConstants& c, const double* delays,
                                                    const double* factors, std::size_t n, double* reads,
                                                    float* gains) {
    channel_lanes(c, delays, factors, n, reads, gains);
}

#pragma GCC diagnostic pop

}  // namespace

Result<HistoryLayout, LayoutError> rotary_speaker_history_layout(double sample_rate) {
    const std::array<double, 4> ms{kRotaryHistoryMs, kRotaryHistoryMs, kRotaryHistoryMs, kRotaryHistoryMs};
    return history_layout(ms, sample_rate);
}

RotarySpeakerState::RotarySpeakerState(const HistoryLayout& layout, Values values)
    : sample_rate_(clamp_rate(layout.sample_rate)) {
    const auto& n = layout.lengths;
    left_ = RotaryChannel{DelayHistory(n[0]), DelayHistory(n[1]), Lr4Crossover(sample_rate_), 0.0f};
    right_ = RotaryChannel{DelayHistory(n[2]), DelayHistory(n[3]), Lr4Crossover(sample_rate_), 0.0f};
    drum_.x_history = DelayHistory(n[0]);
    drum_.y_history = DelayHistory(n[1]);
    horn_.x_history = DelayHistory(n[2]);
    horn_.y_history = DelayHistory(n[3]);
    drum_.radius = 0.14;
    drum_.omni = 0.62;
    // The negative scale turns the drum against the horn. At phase 0 the drum stands at 0.25 * -2
    // pi, a quarter turn away from the horn's angle 0.
    drum_.angle_scale = -kTwoPi;
    drum_.angle_offset = 0.25;
    horn_.radius = 0.17;
    horn_.omni = 0.24;
    horn_.angle_scale = kTwoPi;
    horn_.angle_offset = 0.0;
    params_.fill(kNaN);
    // Must run before reset, which copies the target speeds set here into the current speeds.
    apply_params(values);
    reset();
}

void RotarySpeakerState::apply_params(Values v) {
    const double fs = static_cast<double>(sample_rate_);
    const double m = v[kRotorSpeed];
    // The value is limited before the cast because converting an out-of-range double to int is
    // undefined. The fraction is dropped, so 1.9 selects mode 1, and NaN or a mode other than 1
    // and 2 ends in the slow branch below.
    const int mode = std::isnan(m) ? 0 : static_cast<int>(std::clamp(m, 0.0, 255.0));
    if (mode == 1) {
        drum_.target_speed = v[kDrumFastHz];
        horn_.target_speed = v[kHornFastHz];
    } else if (mode == 2) {
        // Stopping is a target of 0 Hz, so the rotors coast down at their deceleration rate
        // instead of halting at once.
        drum_.target_speed = 0.0;
        horn_.target_speed = 0.0;
    } else {
        drum_.target_speed = v[kDrumSlowHz];
        horn_.target_speed = v[kHornSlowHz];
    }
    if (differs(v[kDrumAccelMs], params_[kDrumAccelMs]) || differs(v[kDrumDecelMs], params_[kDrumDecelMs])) {
        drum_.accel_coeff = glide_coeff(v[kDrumAccelMs], fs);
        drum_.decel_coeff = glide_coeff(v[kDrumDecelMs], fs);
    }
    if (differs(v[kHornAccelMs], params_[kHornAccelMs]) || differs(v[kHornDecelMs], params_[kHornDecelMs])) {
        horn_.accel_coeff = glide_coeff(v[kHornAccelMs], fs);
        horn_.decel_coeff = glide_coeff(v[kHornDecelMs], fs);
    }
    if (differs(v[kCrossoverHz], params_[kCrossoverHz])) {
        left_.crossover.set_frequency(v[kCrossoverHz]);
        right_.crossover.set_frequency(v[kCrossoverHz]);
    }
    if (differs(v[kMicAngleDeg], params_[kMicAngleDeg])) {
        // Dividing by 360 instead of 180 takes half the angle, since it is the spread between the
        // two microphones: 90 degrees puts them at -45 and +45 degrees. Sine and cosine form unit
        // vectors, which the facing product relies on.
        const double s = std::sin(v[kMicAngleDeg] * std::numbers::pi / 360.0);
        const double c = std::cos(v[kMicAngleDeg] * std::numbers::pi / 360.0);
        left_mic_ = {c, -s};
        right_mic_ = {c, s};
    }
    if (differs(v[kHighCutHz], params_[kHighCutHz])) {
        const double sn = std::sin(std::numbers::pi * v[kHighCutHz] / fs);
        // y equals 1 - cos(2 pi f / fs), written with a squared sine because the subtraction loses
        // digits at low frequencies. The next line solves for the one-pole coefficient that is 3
        // dB down at f; at f = fs / 4, y = 1 and the coefficient is sqrt(3) - 1 = 0.73.
        const double y = 2.0 * sn * sn;
        cabinet_coeff_ = static_cast<float>(std::sqrt((2.0 + y) * y) - y);
    }
    if (differs(v[kWetTrimDb], params_[kWetTrimDb])) wet_gain_ = static_cast<float>(std::pow(10.0, v[kWetTrimDb] / 20.0));
    // Comes last because the comparisons above need the previous values. Mix, balance, doppler,
    // directivity and microphone distance have no cached form and are read from params_ while
    // processing.
    std::copy(v.begin(), v.end(), params_.begin());
}

// Cached coefficients, gains and microphone directions survive a reset, so it needs no new call of
// apply_params.
void RotarySpeakerState::reset() {
    clear_channel(left_);
    clear_channel(right_);
    for (Rotor* r : {&drum_, &horn_}) {
        r->x_history.clear();
        r->y_history.clear();
        r->phase = 0.0;
        r->speed = r->target_speed;
    }
}

// Glides the speed, advances the phase and returns the angle of the position before.
double RotarySpeakerState::advance_rotor(Rotor& r, double fs) {
    const double gap = r.target_speed - r.speed;
    // The exponential glide approaches its target without a definite end; this snap finishes it,
    // after which the speed is exactly the target.
    if (std::fabs(gap) < 1e-8) {
        r.speed = r.target_speed;
    } else {
        r.speed += gap * (r.target_speed < r.speed ? r.decel_coeff : r.accel_coeff);
    }
    const double p = r.phase;
    double next = p + r.speed / fs;
    // One subtraction keeps the phase in [0, 1) as long as the speed lies between 0 and fs. At 6
    // Hz and 48000 the step is 0.000125, so 0.9999 becomes 1.000025 and then 0.000025.
    if (next >= 1.0) next -= 1.0;
    r.phase = next;
    return (p + r.angle_offset) * r.angle_scale;
}

// Both coordinates are written in the same call, which keeps the two ring positions equal.
// propagate_frames and rotor_run test for that equality before they share one index.
void RotarySpeakerState::step_rotor(Rotor& r, double fs) {
    const auto [sin_a, cos_a] = angle_sin_cos(advance_rotor(r, fs));
    r.x_history.write(static_cast<float>(cos_a));
    r.y_history.write(static_cast<float>(sin_a));
}

// The four flight-time solutions of a frame (drum and horn, each heard by both
// microphones) step in lockstep: each chain waits on a read and a square root per
// step, so interleaving them (and those of F frames) lets the chains overlap. Every
// lane does exactly the operations of one solution on its own. The x and y histories
// of a rotor are written together, so one index serves both reads.
template <std::size_t F>
void RotarySpeakerState::propagate_frames(double mic_m, double spm, const std::size_t* lags,
                                          std::array<Propagation, 4>* out) const {
    constexpr std::size_t lanes = 4 * F;
    const Rotor* rotors[4] = {&drum_, &drum_, &horn_, &horn_};
    const std::array<double, 2>* mics[4] = {&left_mic_, &right_mic_, &left_mic_, &right_mic_};
    // A lane number holds two things: lane % 4 selects the rotor and microphone, lane / 4 the
    // frame whose lag applies.
    auto facing = [&](std::size_t lane, double delay) __attribute__((always_inline)) {
        const Rotor& rotor = *rotors[lane % 4];
        const std::array<double, 2>& mic = *mics[lane % 4];
        const DelayHistory& xh = rotor.x_history;
        const std::size_t n = xh.length();
        const double dc = clamp_delay(delay, 0.0, xh);
        // This branch ignores the lags. That holds up because rotor_run returns 0 under the same
        // conditions, which sends process_block through process_frame with a lag of 0.
        if (n == 0 || rotor.y_history.length() != n || rotor.y_history.position() != xh.position()) {
            // Only frame by frame (no lag) with such histories.
            const double x = xh.read_linear(dc);
            const double y = rotor.y_history.read_linear(dc);
            return std::clamp(x * mic[0] + y * mic[1], -1.0, 1.0);
        }
        // As DelayHistory::read_linear, from the position the history had lags frames ago.
        const double e = dc + 1.0;
        // The newest sample sits one slot behind the write position, hence the added 1: a delay of
        // 0 gives d = 1 and t = 0.
        std::size_t d = DelayHistory::saturate_index(e);
        const float t = static_cast<float>(e - static_cast<double>(d));
        d = std::min(d, n);
        const auto len = static_cast<std::ptrdiff_t>(n);
        std::ptrdiff_t base = static_cast<std::ptrdiff_t>(xh.position()) - static_cast<std::ptrdiff_t>(lags[lane / 4]);
        if (base < 0) base += len;
        std::ptrdiff_t i = base - static_cast<std::ptrdiff_t>(d);
        if (i < 0) i += len;
        std::ptrdiff_t j = i - 1;
        if (j < 0) j += len;
        const float* xs = xh.samples().data();
        const float* ys = rotor.y_history.samples().data();
        const float xa = xs[i], xb = xs[j];
        const float ya = ys[i], yb = ys[j];
        const double x = static_cast<double>(xa + (xb - xa) * t);
        const double y = static_cast<double>(ya + (yb - ya) * t);
        return std::clamp(x * mic[0] + y * mic[1], -1.0, 1.0);
    };
    // IEEE square roots: the library's bits without its errno branch (the arguments,
    // at least (mic - radius)^2, are never negative).
    auto roots = [](double* v) __attribute__((always_inline)) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const __m128d x = _mm_set_sd(v[k]);
            v[k] = _mm_cvtsd_f64(_mm_sqrt_sd(x, x));
        }
    };
    double l2[lanes], pr[lanes], delay[lanes];
    for (std::size_t k = 0; k < lanes; ++k) {
        const double r = rotors[k % 4]->radius;
        l2[k] = r * r + mic_m * mic_m;
        pr[k] = 2.0 * mic_m * r;
        delay[k] = mic_m * spm;
    }
    // Same two-round iteration as rotor_propagate_avx2. The loops are split by operation so that
    // all lanes finish one stage before the next begins.
    for (int step = 0; step < 2; ++step) {
        double f[lanes];
        for (std::size_t k = 0; k < lanes; ++k) f[k] = facing(k, delay[k]);
        for (std::size_t k = 0; k < lanes; ++k) delay[k] = l2[k] - f[k] * pr[k];
        roots(delay);
        for (std::size_t k = 0; k < lanes; ++k) delay[k] = delay[k] * spm;
    }
    double c[lanes], dist[lanes];
    for (std::size_t k = 0; k < lanes; ++k) c[k] = facing(k, delay[k]);
    for (std::size_t k = 0; k < lanes; ++k) dist[k] = l2[k] - c[k] * pr[k];
    roots(dist);
    for (std::size_t k = 0; k < lanes; ++k) {
        const Rotor& rotor = *rotors[k % 4];
        const double cos_a = (mic_m * c[k] - rotor.radius) / dist[k];
        const double d = (cos_a + 1.0) / 2.0;
        out[k / 4][k % 4] = {dist[k] * spm, (1.0 - rotor.omni) * d * d + rotor.omni};
    }
}

float RotarySpeakerState::process_channel(RotaryChannel& ch, const Propagation& drum, const Propagation& horn, float x,
                                          double d0) {
    const double doppler = params_[kDoppler];
    const double directivity = params_[kDirectivity];
    const double balance = params_[kBalance];
    // Balance only attenuates: +0.5 gives drum 0.5 and horn 1, -0.5 gives drum 1 and horn 0.5, and
    // 0 leaves both at 1.
    const double wd = 1.0 - std::max(balance, 0.0);
    const double wh = 1.0 + std::min(balance, 0.0);
    const double low_read = clamp_delay((drum.delay - d0) * doppler + d0, 1.0, ch.low_history);
    const double high_read = clamp_delay((horn.delay - d0) * doppler + d0, 1.0, ch.high_history);
    const float drum_dir = static_cast<float>((drum.factor - 1.0) * directivity + 1.0);
    const float drum_dist = static_cast<float>(wd * d0 / drum.delay);
    const float horn_dir = static_cast<float>((horn.factor - 1.0) * directivity + 1.0);
    const float horn_dist = static_cast<float>(wh * d0 / horn.delay);
    return channel_step(ch, x, {low_read, high_read}, {drum_dir, drum_dist, horn_dir, horn_dist});
}

// Each history is read before the current band sample is written. Writing first would move every
// read one sample closer to the present and change the delays.
float RotarySpeakerState::channel_step(RotaryChannel& ch, float x, std::array<double, 2> reads,
                                       std::array<float, 4> gains) {
    const Lr4Bands bands = ch.crossover.split(static_cast<double>(x));
    const float low_wet = history_read_cubic(ch.low_history, reads[0]);
    ch.low_history.write(static_cast<float>(bands.low));
    const float high_wet = history_read_cubic(ch.high_history, reads[1]);
    ch.high_history.write(static_cast<float>(bands.high));
    const float sum = low_wet * gains[0] * gains[1] + high_wet * gains[2] * gains[3];
    // One-pole low-pass over the sum of both bands; its state is the output before trim and
    // carries over to the next frame.
    ch.cabinet_state = flush(ch.cabinet_state + (sum - ch.cabinet_state) * cabinet_coeff_);
    return ch.cabinet_state * wet_gain_;
}

std::array<float, 2> RotarySpeakerState::finish_frame(const std::array<Propagation, 4>& heard, float left, float right,
                                                      double d0) {
    // Entries 0 and 2 are drum and horn at the left microphone, 1 and 3 the same at the right.
    const float wet_left = process_channel(left_, heard[0], heard[2], left, d0);
    const float wet_right = process_channel(right_, heard[1], heard[3], right, d0);
    const float mix = static_cast<float>(params_[kMix]);
    // Tested after both channels have run, so histories and filters keep moving at mix 0 and the
    // effect can be faded in without stale audio.
    if (mix == 0.0f) return {left, right};
    return {left * (1.0f - mix) + wet_left * mix, right * (1.0f - mix) + wet_right * mix};
}

std::array<float, 2> RotarySpeakerState::process_frame(float left, float right) {
    const double fs = static_cast<double>(sample_rate_);
    // The rotors step before the flight times are solved, so that a delay of 0 refers to this
    // frame's position.
    step_rotor(drum_, fs);
    step_rotor(horn_, fs);
    const double spm = fs / kSpeedOfSoundMps;
    const double d0 = params_[kMicDistanceM] * spm;
    std::array<Propagation, 4> heard;
    constexpr std::size_t no_lag = 0;
    propagate_frames<1>(params_[kMicDistanceM], spm, &no_lag, &heard);
    return finish_frame(heard, left, right, d0);
}

std::size_t RotarySpeakerState::rotor_run() const {
    for (const Rotor* r : {&drum_, &horn_}) {
        const std::size_t n = r->x_history.length();
        if (n == 0 || r->y_history.length() != n || r->y_history.position() != r->x_history.position()) return 0;
    }
    // A read reaches at most floor(delay + 1) + 1 slots back, and a flight time is at
    // most (mic + radius) in samples; a slot that far back is overwritten after
    // length - reach + 1 more frames.
    const std::size_t n = std::min(drum_.x_history.length(), horn_.x_history.length());
    const double spm = static_cast<double>(sample_rate_) / kSpeedOfSoundMps;
    // The tiny factor absorbs rounding in the solved flight times. For a microphone at 1 m and 48
    // kHz this is 1.17 * 139.94 = 163.7 samples, so reach becomes 166.
    const double longest = (params_[kMicDistanceM] + std::max(drum_.radius, horn_.radius)) * spm * (1.0 + 1e-9);
    // The negated form also rejects NaN, and passing it bounds the cast below. Since reach is then
    // at most n - 1, the function returns either 0 or at least 2. The oldest frame of a run has
    // lag run - 1, and run - 1 + reach = n, so its furthest slot has not been overwritten yet.
    if (!(longest + 3.0 < static_cast<double>(n))) return 0;
    const std::size_t reach = static_cast<std::size_t>(longest) + 3;
    return n + 1 - reach;
}

void RotarySpeakerState::process_block(float* left, float* right, std::size_t n) {
    // Sizes the stack arrays below, so a run must not exceed it even where the histories would
    // allow more.
    constexpr std::size_t most = 16;
    const std::size_t run = std::min(rotor_run(), most);
    if (run < 2) {
        for (std::size_t k = 0; k < n; ++k) {
            const auto y = process_frame(left[k], right[k]);
            left[k] = y[0];
            right[k] = y[1];
        }
        return;
    }
    const double fs = static_cast<double>(sample_rate_);
    const double spm = fs / kSpeedOfSoundMps;
    const double mic_m = params_[kMicDistanceM];
    const double d0 = mic_m * spm;
    std::array<std::array<Propagation, 4>, most> heard;
    std::array<std::size_t, most> lags;
    const Rotor* rotors[4] = {&drum_, &drum_, &horn_, &horn_};
    const std::array<double, 2>* mics[4] = {&left_mic_, &right_mic_, &left_mic_, &right_mic_};
    RotorLanes lanes;
    for (int c = 0; c < 4; ++c) {
        const Rotor& r = *rotors[c];
        // Pointers, lengths and geometry are gathered once for the whole block. This depends on
        // history writes leaving the sample storage in place and on parameters not changing during
        // the call.
        lanes.xs[c] = r.x_history.samples().data();
        lanes.ys[c] = r.y_history.samples().data();
        lanes.len[c] = static_cast<std::int32_t>(r.x_history.length());
        lanes.top[c] = static_cast<double>(r.x_history.length()) - 2.0;
        lanes.mic_x[c] = (*mics[c])[0];
        lanes.mic_y[c] = (*mics[c])[1];
        lanes.l2[c] = r.radius * r.radius + mic_m * mic_m;
        lanes.pr[c] = 2.0 * mic_m * r.radius;
        lanes.radius[c] = r.radius;
        lanes.omni[c] = r.omni;
    }
    std::array<std::size_t, 4> positions{};
    const double balance = params_[kBalance];
    const double wd = 1.0 - std::max(balance, 0.0);
    const double wh = 1.0 + std::min(balance, 0.0);
    const ChannelConstants constants{d0, params_[kDoppler], params_[kDirectivity], {wd, wd, wh, wh},
                                     {static_cast<double>(left_.low_history.length()) - 2.0,
                                      static_cast<double>(right_.low_history.length()) - 2.0,
                                      static_cast<double>(left_.high_history.length()) - 2.0,
                                      static_cast<double>(right_.high_history.length()) - 2.0}};
    for (std::size_t start = 0; start < n; start += run) {
        const std::size_t m = std::min(run, n - start);
        if (active_simd_level() >= SimdLevel::Avx2) {
            // Both rotors' angles of the run, their sines and cosines as vectors, then the writes.
            std::array<double, 2 * most> angles, sines, cosines;
            // Advancing the phase is serial, since each angle needs the previous phase, so the
            // angles are collected first. Drum angles start at index 0 and horn angles at most.
            for (std::size_t k = 0; k < m; ++k) {
                angles[k] = advance_rotor(drum_, fs);
                angles[most + k] = advance_rotor(horn_, fs);
            }
            angle_sin_cos_avx2(angles.data(), sines.data(), cosines.data(), m);
            angle_sin_cos_avx2(angles.data() + most, sines.data() + most, cosines.data() + most, m);
            for (std::size_t k = 0; k < m; ++k) {
                drum_.x_history.write(static_cast<float>(cosines[k]));
                drum_.y_history.write(static_cast<float>(sines[k]));
                horn_.x_history.write(static_cast<float>(cosines[most + k]));
                horn_.y_history.write(static_cast<float>(sines[most + k]));
            }
        } else {
            for (std::size_t k = 0; k < m; ++k) {
                step_rotor(drum_, fs);
                step_rotor(horn_, fs);
            }
        }
        // After m writes the newest position belongs to the last frame. For m = 4 the lags are 3,
        // 2, 1, 0. The positions on the next line must likewise be taken after the writes.
        for (std::size_t k = 0; k < m; ++k) lags[k] = m - 1 - k;
        for (int c = 0; c < 4; ++c) positions[c] = rotors[c]->x_history.position();
        std::array<double, 4 * most> delays;
        std::array<double, 4 * most> factors;
        if (active_simd_level() >= SimdLevel::Avx2) {
            rotor_propagate_avx2(lanes, positions.data(), lags.data(), m, mic_m, spm, delays.data(), factors.data());
        } else {
            std::size_t k = 0;
            for (; k + 4 <= m; k += 4) propagate_frames<4>(mic_m, spm, &lags[k], &heard[k]);
            for (; k < m; ++k) propagate_frames<1>(mic_m, spm, &lags[k], &heard[k]);
            // Brings the scalar results into the flat frame-by-lane order that the vector path
            // writes, so the steps after this are shared.
            for (k = 0; k < m; ++k) {
                for (std::size_t c = 0; c < 4; ++c) {
                    delays[4 * k + c] = heard[k][c].delay;
                    factors[4 * k + c] = heard[k][c].factor;
                }
            }
        }
        std::array<double, 4 * most> reads;
        std::array<float, 8 * most> gains;
        if (active_simd_level() >= SimdLevel::Avx2) {
            channel_lanes_avx2(constants, delays.data(), factors.data(), m, reads.data(), gains.data());
        } else {
            channel_lanes(constants, delays.data(), factors.data(), m, reads.data(), gains.data());
        }
        const float mix = static_cast<float>(params_[kMix]);
        for (std::size_t k = 0; k < m; ++k) {
            const double* r = &reads[4 * k];
            const float* g = &gains[8 * k];
            // The buffers are processed in place, so the dry samples are saved before the outputs
            // overwrite them.
            const float x_left = left[start + k];
            const float x_right = right[start + k];
            const float wet_left = channel_step(left_, x_left, {r[0], r[2]}, {g[0], g[1], g[4], g[5]});
            const float wet_right = channel_step(right_, x_right, {r[1], r[3]}, {g[2], g[3], g[6], g[7]});
            // The channels have already advanced at this point; only the output stays as it came
            // in.
            if (mix == 0.0f) continue;
            left[start + k] = x_left * (1.0f - mix) + wet_left * mix;
            right[start + k] = x_right * (1.0f - mix) + wet_right * mix;
        }
    }
}

}  // namespace tv::fx
