#include "fx/dynamics/compressor.hpp"
#include "fx/core/control_ranges.hpp"
#include "fx/dsp/one_pole.hpp"

#include "fx/dsp/simd_level.hpp"
#include "fx/dynamics/decibel_math.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

// The vector helpers are always inlined into their callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

namespace {

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// One-pole coefficient for a time in ms, 32-bit as the detector's state is.
float coefficient(float time_ms, float sample_rate) {
    return 1.0f - std::exp(-1.0f / (std::max(time_ms / 1000.0f, 1e-6f) * sample_rate));
}

float flush(float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; }

std::uint64_t rounded_count(double value) {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    if (r >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(r);
}

}  // namespace

CompressorSettings CompressorSettings::clamped() const {
    return {
        clamp_or(threshold_db, -120.0f, 0.0f, -20.0f),
        clamp_or(ratio, 1.0f, 100.0f, 4.0f),
        clamp_or(attack_ms, 0.01f, 1000.0f, 10.0f),
        clamp_or(release_ms, 1.0f, 5000.0f, 120.0f),
        clamp_or(knee_db, 0.0f, 48.0f, 6.0f),
        clamp_or(makeup_db, -24.0f, 48.0f, 0.0f),
    };
}

CompressorDetector::CompressorDetector(const CompressorSettings& settings, float sample_rate)
    : settings_(settings.clamped()),
      sample_rate_(std::isfinite(sample_rate) ? std::max(sample_rate, 1000.0f) : 1000.0f) {
    derive();
}

void CompressorDetector::derive() {
    attack_coeff_ = coefficient(settings_.attack_ms, sample_rate_);
    release_coeff_ = coefficient(settings_.release_ms, sample_rate_);
    slow_release_coeff_ = coefficient(4.0f * settings_.release_ms, sample_rate_);
    env_coeff_ = coefficient(120.0f, sample_rate_);
    makeup_gain_ = std::pow(10.0f, settings_.makeup_db / 20.0f);
    // Below threshold - knee/2 the curve is exactly 0; the margin covers the log's rounding.
    const float k = settings_.knee_db;
    const double corner_db = static_cast<double>(settings_.threshold_db) - (k > 0.0f ? 0.5 * k : 0.0);
    // Only a corner above the -120 dB floor qualifies, where the floor's own value is 0 too.
    quiet_level_ = corner_db > -119.0 ? static_cast<float>(std::pow(10.0, corner_db / 20.0) * 0.999) : 0.0f;
}

void CompressorDetector::set(const CompressorSettings& settings) {
    settings_ = settings.clamped();
    derive();
}

void CompressorDetector::set_limits(float range_db, float hold_ms, float program) {
    range_db_ = clamp_or(range_db, 0.0f, 72.0f, 0.0f);
    const ValueRange hold_range = compressor_detector_ranges.hold_ms;
    const float hold = clamp_or(hold_ms, hold_range.min, hold_range.max, 0.0f);
    program_ = clamp_or(program, 0.0f, 1.0f, 0.0f);
    hold_samples_ = rounded_count(static_cast<double>(sample_rate_) * hold * 0.001);
    hold_counter_ = std::min(hold_counter_, hold_samples_);
}

float CompressorDetector::static_curve(float x) const { return curve(x); }

[[gnu::always_inline]] inline float CompressorDetector::curve(float x) const {
    const float over = x - settings_.threshold_db;
    const float slope = 1.0f / settings_.ratio - 1.0f;
    const float k = settings_.knee_db;
    if (k > 0.0f && std::fabs(over) < k / 2.0f) {
        const float t = over + k / 2.0f;
        return slope * t * t / (2.0f * k);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

float CompressorDetector::process(float level) {
    if (level < quiet_level_) return process_db(-120.0f);  // same curve value, 0, as its log
    const float x = std::isfinite(level) ? 20.0f * std::log10(std::max(level, 1e-6f)) : -120.0f;
    return process_db(x);
}

[[gnu::always_inline]] inline float CompressorDetector::gain_curve(float level_db) const {
    const float gr = curve(level_db);
    if (range_db_ > 0.0f) return gr >= -range_db_ ? gr : -range_db_;  // NaN lands on the floor
    return gr;
}

namespace {

using vmath::V4f;
using vmath::V4i;

// One form for a float and for four: |v| and a constant.
[[gnu::always_inline]] inline float magnitude(float v) { return std::fabs(v); }
[[gnu::always_inline]] inline V4f magnitude(V4f v) {
    return reinterpret_cast<V4f>(reinterpret_cast<V4i>(v) & 0x7FFFFFFF);
}
template <class T>
[[gnu::always_inline]] inline T splat(float c) {
    return T{} + c;
}

// curve() with the floor over an array, four frames at a time with selects (the same
// operations per frame), the tail with the scalar forms.
template <bool Knee, bool Floor>
[[gnu::always_inline]] inline void curve_loop(const float* x, float* out, std::size_t n, float threshold, float slope,
                                              float knee, float floor) {
    const float half = knee / 2.0f;
    const float twice = 2.0f * knee;
    const auto one = [&]<class T>(T v) {
        const T over = v - threshold;
        T gr = over > 0.0f ? slope * over : splat<T>(0.0f);
        if constexpr (Knee) {
            const T t = over + half;
            const T soft = slope * t * t / twice;
            gr = magnitude(over) < half ? soft : gr;
        }
        if constexpr (Floor) gr = gr >= floor ? gr : splat<T>(floor);
        return gr;
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V4f v;
        std::memcpy(&v, x + i, sizeof v);
        const V4f gr = one(v);
        std::memcpy(out + i, &gr, sizeof gr);
    }
    for (; i < n; ++i) out[i] = one(x[i]);
}

}  // namespace

void CompressorDetector::gain_curves(const float* level_db, float* gr, std::size_t n) const {
    const float t = settings_.threshold_db;
    const float slope = 1.0f / settings_.ratio - 1.0f;
    const float k = settings_.knee_db;
    const float floor = -range_db_;
    const bool knee = k > 0.0f;
    const bool limited = range_db_ > 0.0f;
    if (knee && limited) {
        curve_loop<true, true>(level_db, gr, n, t, slope, k, floor);
    } else if (knee) {
        curve_loop<true, false>(level_db, gr, n, t, slope, k, floor);
    } else if (limited) {
        curve_loop<false, true>(level_db, gr, n, t, slope, k, floor);
    } else {
        curve_loop<false, false>(level_db, gr, n, t, slope, k, floor);
    }
}

[[gnu::always_inline]] inline float CompressorDetector::ballistics(float gr) {
    if (program_ > 0.0f) {
        program_env_ += (std::min(1.0f, std::max(0.0f, gr / -12.0f)) - program_env_) * env_coeff_;
        program_env_ = flush(program_env_);
    } else {
        program_env_ = 0.0f;
    }

    float coeff;
    if (gr < 0.0f && gr <= gain_db_) {
        coeff = attack_coeff_;
        hold_counter_ = hold_samples_;
    } else if (hold_counter_ > 0) {
        --hold_counter_;
        coeff = 0.0f;
    } else {
        coeff = release_coeff_ + program_env_ * program_ * (slow_release_coeff_ - release_coeff_);
    }
    gain_db_ = flush(gain_db_ + (gr - gain_db_) * coeff);
    return gain_db_;
}

// ballistics() of a plain() detector: the release coefficient plus program_env * 0 is
// the release coefficient, and the hold counter stays 0.
struct CompressorDetector::PlainBallistics {
    V4f state;  // lane 0: the gain before its flush, so the flush stays off the chain
    V4f attack;
    V4f release;

    // The step from flush(state) is the step from state unless state is subnormal or -0
    // (a release reaches that once at most): a predicted branch keeps the test off the
    // chain. The attack/release choice changes with the level from frame to frame, so
    // it is a select rather than a branch.
    [[gnu::always_inline]] float step(float gr) {
        V4f u = state;
        const auto bits = std::bit_cast<std::uint32_t>(u[0]);
        if ((bits & 0x7FFFFFFFu) < 0x00800000u && bits != 0) [[unlikely]] u = V4f{};
        const V4f x = {gr};
        const V4f d = x - u;
        const V4f up = u + d * attack;
        const V4f down = u + d * release;
        state = ((x < 0.0f) & (x <= u)) ? up : down;
        return gain();
    }
    float gain() const { return flush(state[0]); }
};

inline CompressorDetector::PlainBallistics CompressorDetector::plain_ballistics() const {
    return {V4f{gain_db_}, V4f{attack_coeff_}, V4f{release_coeff_}};
}

inline void CompressorDetector::take(const PlainBallistics& b) {
    gain_db_ = b.gain();
    program_env_ = 0.0f;
}

template <class Each>
[[gnu::always_inline]] inline void CompressorDetector::ballistics_run(const float* gr, float* out, std::size_t n,
                                                                      Each each) {
    if (!plain()) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = ballistics(gr[i]);
            each(i);
        }
        return;
    }
    PlainBallistics b = plain_ballistics();
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = b.step(gr[i]);
        each(i);
    }
    take(b);
}

[[gnu::always_inline]] inline float CompressorDetector::step_db(float level_db) {
    return ballistics(gain_curve(level_db));
}

float CompressorDetector::process_db(float level_db) { return step_db(level_db); }

void CompressorDetector::copy_state_from(const CompressorDetector& other) {
    gain_db_ = other.gain_db_;
    program_env_ = other.program_env_;
    hold_counter_ = other.hold_counter_;
}

void CompressorDetector::clear_state() {
    gain_db_ = 0.0f;
    program_env_ = 0.0f;
    hold_counter_ = 0;
}

CompressorSidechain::CompressorSidechain(double sample_rate)
    : filter_(sample_rate),
      sample_rate_(sample_rate),
      rms_coeff_(one_pole_coefficient_ms(12.0, sample_rate), 12.0, sample_rate),
      rms_mix_(0.0, 12.0, sample_rate) {}

void CompressorSidechain::set(bool running, float key_hp, float key_lp, float rms_time_ms, float rms_mix) {
    filter_.set_cutoffs(key_hp, key_lp, running);
    const ValueRange rms = compressor_detector_ranges.rms_time_ms;
    const double time = std::isfinite(rms_time_ms) ? std::clamp(static_cast<double>(rms_time_ms), static_cast<double>(rms.min),
                                                                static_cast<double>(rms.max))
                                                   : 12.0;
    rms_coeff_.target = one_pole_coefficient_ms(time, sample_rate_);
    if (!std::isnan(rms_mix)) rms_mix_.target = std::clamp(static_cast<double>(rms_mix), 0.0, 1.0);
    if (!running) {
        rms_coeff_.current = rms_coeff_.target;
        rms_mix_.current = rms_mix_.target;
    }
}

void CompressorSidechain::reset() {
    mean_square_left_ = 0.0;
    mean_square_right_ = 0.0;
    for (OnePoleStage* stage : {&filter_.low_cut, &filter_.high_cut}) {
        if (std::isfinite(stage->fade.target)) stage->fade.current = stage->fade.target;
        if (std::isfinite(stage->coefficient.target)) stage->coefficient.current = stage->coefficient.target;
        stage->state_left = 0.0;
        stage->state_right = 0.0;
    }
    rms_coeff_.current = rms_coeff_.target;
    rms_mix_.current = rms_mix_.target;
}

CompressorSidechain::Detection CompressorSidechain::detect(float left, float right) { return detect_frame(left, right); }

bool CompressorSidechain::steady() const {
    const auto off = [](const OnePoleStage& s) { return s.fade.current == 0.0 && s.fade.target == 0.0; };
    const auto settled = [](const ParamSmoother& s) { return s.current == s.target; };
    return off(filter_.low_cut) && off(filter_.high_cut) && settled(rms_coeff_) && settled(rms_mix_);
}

void CompressorSidechain::settle_filter() {
    for (OnePoleStage* stage : {&filter_.low_cut, &filter_.high_cut}) {
        stage->state_left = stage->state_right = 0.0;
        stage->fade.current = stage->fade.target = 0.0;
    }
}

[[gnu::always_inline]] inline CompressorSidechain::Detection CompressorSidechain::detect_frame(float left,
                                                                                              float right) {
    const double l = std::isfinite(left) ? left : 0.0;
    const double r = std::isfinite(right) ? right : 0.0;
    const std::array<double, 2> x = filter_.process({l, r});
    const double a = rms_coeff_.next();
    const double m = rms_mix_.next();
    const auto level = [a, m](double s, double& ms) {
        ms += (s * s - ms) * a;
        if (ms < 1e-24) ms = 0.0;
        const double peak = std::fabs(s);
        return m == 0.0 ? peak : peak + m * (std::sqrt(ms) - peak);
    };
    const double level_left = level(x[0], mean_square_left_);
    const double level_right = level(x[1], mean_square_right_);
    return {{static_cast<float>(x[0]), static_cast<float>(x[1])},
            {static_cast<float>(level_left), static_cast<float>(level_right)}};
}

namespace {

float core_rate(float sample_rate) {
    return std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
}

}  // namespace

CompressorCore::CompressorCore(const CompressorSettings& settings, float sample_rate)
    : sample_rate_(core_rate(sample_rate)),
      sidechain_(sample_rate_),
      detectors_{CompressorDetector(settings, sample_rate_), CompressorDetector(settings, sample_rate_),
                 CompressorDetector(settings, sample_rate_)},
      link_(1.0, 16.0, sample_rate_),
      listen_(0.0, 8.0, sample_rate_),
      channels_(1.0, 12.0, sample_rate_) {}

void CompressorCore::set_controls(const CompressorSettings& settings) {
    const CompressorSettings& stored = detectors_[0].settings();
    // Compared with ==, so a NaN never matches and always counts as a change.
    const bool same = settings.threshold_db == stored.threshold_db && settings.ratio == stored.ratio &&
                      settings.attack_ms == stored.attack_ms && settings.release_ms == stored.release_ms &&
                      settings.knee_db == stored.knee_db && settings.makeup_db == stored.makeup_db;
    if (same) return;
    for (CompressorDetector& d : detectors_) d.set(settings);
}

void CompressorCore::set_parameters(const CompressorParameters& p) {
    const CompressorParameters& q = last_parameters_;
    if (parameters_applied_ && p.key_hp == q.key_hp && p.key_lp == q.key_lp && p.rms_time == q.rms_time &&
        p.rms_mix == q.rms_mix && p.range == q.range && p.hold == q.hold && p.program == q.program &&
        p.stereo_link == q.stereo_link && p.listen == q.listen) {
        return;
    }
    last_parameters_ = p;
    parameters_applied_ = true;
    apply(p);
}

void CompressorCore::apply(const CompressorParameters& p) {
    sidechain_.set(active_, p.key_hp, p.key_lp, p.rms_time, p.rms_mix);
    if (std::isfinite(p.stereo_link)) link_.target = std::clamp(static_cast<double>(p.stereo_link), 0.0, 1.0);
    listen_.target = p.listen ? 1.0 : 0.0;
    if (!active_) {
        link_.current = link_.target;
        listen_.current = listen_.target;
    }
    for (CompressorDetector& d : detectors_) d.set_limits(p.range, p.hold, p.program);
}

void CompressorCore::set_channels(float target) {
    if (!std::isfinite(target)) return;
    channels_.target = std::clamp(static_cast<double>(target), 0.0, 1.0);
    if (!active_) channels_.current = channels_.target;
}

void CompressorCore::reset() {
    active_ = false;
    for (CompressorDetector& d : detectors_) d.clear_state();
    sidechain_.reset();
    for (ParamSmoother* s : {&link_, &listen_, &channels_}) s->current = s->target;
    gain_reduction_db_ = 0.0f;
}

namespace {

[[gnu::always_inline]] inline void mix_channels(double w, float& left, float& right) {
    if (w != 1.0) {
        const double mean = (static_cast<double>(left) + right) * 0.5;
        if (w == 0.0) {
            left = right = static_cast<float>(mean);
        } else {
            left = static_cast<float>(mean + (left - mean) * w);
            right = static_cast<float>(mean + (right - mean) * w);
        }
    }
}

// The linked level: the louder channel (a NaN left level yields the right one).
[[gnu::always_inline]] inline float linked_level(float left, float right) {
    return (std::isnan(left) || right > left) ? right : left;
}

[[gnu::always_inline]] inline double listen_step(ParamSmoother& listen) {
    double v = listen.next();
    if (listen.target == 0.0 && v < 1e-8) {
        listen.current = listen.target = 0.0;
        v = 0.0;
    }
    return v;
}

}  // namespace

CompressorFrame CompressorCore::process(float left, float right) {
    active_ = true;
    mix_channels(channels_.next(), left, right);

    const CompressorSidechain::Detection det = sidechain_.detect_frame(left, right);
    const float level_left = det.level[0];
    const float level_right = det.level[1];

    const double link_before = link_.current;
    const double k = link_.next();
    if (static_cast<float>(link_before) == 1.0f && k < 1.0 - 0x1p-25) {
        // Unlinking starts the channel detectors where the linked one stands.
        detectors_[1].copy_state_from(detectors_[0]);
        detectors_[2].copy_state_from(detectors_[0]);
    }

    const float quiet = detectors_[0].quiet_level();
    const float g0 = detectors_[0].step_db(level_to_db(linked_level(level_left, level_right), quiet));
    const float makeup = detectors_[0].makeup_gain();
    float gain_left;
    float gain_right;
    const auto kf = static_cast<float>(k);
    if (kf == 1.0f) {
        gain_left = gain_right = db_to_gain(g0) * makeup;
        gain_reduction_db_ = g0;
    } else {
        const float g1 = detectors_[1].step_db(level_to_db(level_left, quiet));
        const float g2 = detectors_[2].step_db(level_to_db(level_right, quiet));
        const float gl = g1 + (g0 - g1) * kf;
        const float gr = g2 + (g0 - g2) * kf;
        gain_left = db_to_gain(gl) * makeup;
        gain_right = db_to_gain(gr) * makeup;
        gain_reduction_db_ = (std::isnan(gl) || gr < gl) ? gr : gl;
    }

    const double v = listen_step(listen_);
    return {{left, right}, gain_left, gain_right, det.filtered, static_cast<float>(v)};
}

namespace {

// Channel mode, sanitised key pair and peak levels of a steady, unfiltered sidechain
// (each as detect_frame gives it at an RMS blend of 0). True when the keys are equal.
[[gnu::always_inline]] inline bool peak_keys(double w, float* left, float* right, CompressorRun& run,
                                             float* level_left, float* level_right, float* linked, std::size_t n) {
    using vmath::V4d;
    const auto rest = [&]<class T>(std::size_t i, T l, T r) {
        const auto finite = [](T v) { return magnitude(v) <= FLT_MAX ? v : splat<T>(0.0f); };
        const T x = finite(l);
        const T y = finite(r);
        const T px = magnitude(x);
        const T py = magnitude(y);
        const T louder = py > px ? py : px;  // linked_level, neither is NaN
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
        std::memcpy(run.side_left.data() + i, &x, sizeof x);
        std::memcpy(run.side_right.data() + i, &y, sizeof y);
        std::memcpy(level_left + i, &px, sizeof px);
        std::memcpy(level_right + i, &py, sizeof py);
        std::memcpy(linked + i, &louder, sizeof louder);
        return x == y;
    };
    bool twins = true;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        V4f l;
        V4f r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        if (w != 1.0) {
            // mix_channels, four frames at a time
            const V4d dl = __builtin_convertvector(l, V4d);
            const V4d dr = __builtin_convertvector(r, V4d);
            const V4d mean = (dl + dr) * 0.5;
            if (w == 0.0) {
                l = r = __builtin_convertvector(mean, V4f);
            } else {
                l = __builtin_convertvector(mean + (dl - mean) * w, V4f);
                r = __builtin_convertvector(mean + (dr - mean) * w, V4f);
            }
        }
        const V4i same = rest(i, l, r);
        twins = twins && (same[0] & same[1] & same[2] & same[3]) != 0;
    }
    for (; i < n; ++i) {
        float l = left[i];
        float r = right[i];
        mix_channels(w, l, r);
        twins = twins & rest(i, l, r);
    }
    return twins;
}

[[gnu::always_inline]] inline void mean_square_step(double a, double x, double& ms) {
    ms += (x * x - ms) * a;
    if (ms < 1e-24) ms = 0.0;
}

// The smoother steps to its own bits every frame from here on.
bool stays(const ParamSmoother& s) {
    ParamSmoother t = s;
    t.next();
    return std::bit_cast<std::uint64_t>(t.current) == std::bit_cast<std::uint64_t>(s.current);
}

}  // namespace

namespace {

// The linked, plain, peak-level run in one pass over groups of four frames: while one
// group's chains (ballistics, mean squares) step, the next group's levels, dB and curve
// and the last group's gains are independent work that fills the chains' waits. Every
// frame gets the same operations as the separate passes give it.
struct LinkedRun {
    const float* linked;
    const float* side_left;
    const float* side_right;
    float* gain_db;
    float* gain;
    std::size_t n;
    float quiet;
    float threshold;
    float slope;
    float knee;
    float floor;  // -infinity without a range (the curve values are finite here)
    float makeup;
    float quiet_gr;  // the curve at -120 dB, filled in by the pass
    double a;
    double ms_left;
    double ms_right;
    bool twins;
    CompressorDetector::PlainBallistics* steps;
};

// curve() and the floor, with the knee form (at a knee of 0 it is never chosen).
template <class T>
[[gnu::always_inline]] inline T linked_curve(const LinkedRun& job, T db) {
    const float half = job.knee / 2.0f;
    const float twice = 2.0f * job.knee;
    const T over = db - job.threshold;
    T gr = over > 0.0f ? job.slope * over : splat<T>(0.0f);
    const T t = over + half;
    const T soft = job.slope * t * t / twice;
    gr = magnitude(over) < half ? soft : gr;
    return gr >= job.floor ? gr : splat<T>(job.floor);
}

// levels_to_db over four frames from i (W lanes at a time), then the curve.
template <class D, class U, class F>
[[gnu::always_inline]] inline void linked_group_curve(const LinkedRun& job, std::size_t i, float* gr) {
    V4f level;
    std::memcpy(&level, job.linked + i, sizeof level);
    const V4i loud = level >= job.quiet;
    if ((loud[0] | loud[1] | loud[2] | loud[3]) == 0) {
        // All four at -120 dB (most of a played line's tails and gaps): no log needed.
        const V4f c = V4f{} + job.quiet_gr;
        std::memcpy(gr + i, &c, sizeof c);
        return;
    }
    alignas(16) float db[4];
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    for (std::size_t j = 0; j < 4; j += w) {
        F x;
        std::memcpy(&x, job.linked + i + j, sizeof x);
        const F out = decibel::levels_lanes<D, U, F>(x, job.quiet);
        std::memcpy(db + j, &out, sizeof out);
    }
    V4f v;
    std::memcpy(&v, db, sizeof v);
    const V4f c = linked_curve(job, v);
    std::memcpy(gr + i, &c, sizeof c);
}

// dbs_to_gain over four frames from i.
template <class D, class U, class F>
[[gnu::always_inline]] inline void linked_group_gain(const LinkedRun& job, std::size_t i) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    for (std::size_t j = i; j < i + 4; j += w) {
        F x;
        std::memcpy(&x, job.gain_db + j, sizeof x);
        F out;
        if (decibel::gains_lanes<D, U, F>(x, job.makeup, out)) {
            std::memcpy(job.gain + j, &out, sizeof out);
        } else {
            for (std::size_t k = j; k < j + w; ++k) job.gain[k] = db_to_gain(job.gain_db[k]) * job.makeup;
        }
    }
}

// The chains' state, local to the pass so it stays in registers.
struct LinkedChains {
    CompressorDetector::PlainBallistics steps;
    double ms_left;
    double ms_right;

    [[gnu::always_inline]] void step(const LinkedRun& job, std::size_t i, float gr) {
        job.gain_db[i] = steps.step(gr);
        mean_square_step(job.a, job.side_left[i], ms_left);
        if (!job.twins) mean_square_step(job.a, job.side_right[i], ms_right);
    }
};

template <class D, class U, class F>
[[gnu::always_inline]] inline void linked_body(LinkedRun& out) {
    LinkedRun job = out;  // a local copy: the float stores cannot reach it
    job.quiet_gr = linked_curve(job, -120.0f);
    alignas(16) float gr[CompressorRun::capacity];
    LinkedChains c{*job.steps, job.ms_left, job.ms_right};
    const std::size_t groups = job.n / 4;
    // The curve runs kAhead groups ahead: a loud group's log and curve take longer than
    // one group's chain steps.
    constexpr std::size_t kAhead = 2;
    for (std::size_t g = 0; g < std::min(kAhead, groups); ++g) linked_group_curve<D, U, F>(job, 4 * g, gr);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t i = 4 * g;
        if (g + kAhead < groups) linked_group_curve<D, U, F>(job, i + 4 * kAhead, gr);
        for (std::size_t j = i; j < i + 4; ++j) c.step(job, j, gr[j]);
        if (g > 0) linked_group_gain<D, U, F>(job, i - 4);
    }
    if (groups > 0) linked_group_gain<D, U, F>(job, 4 * groups - 4);
    for (std::size_t i = 4 * groups; i < job.n; ++i) {
        c.step(job, i, linked_curve(job, level_to_db(job.linked[i], job.quiet)));
        job.gain[i] = db_to_gain(job.gain_db[i]) * job.makeup;
    }
    *out.steps = c.steps;
    out.ms_left = c.ms_left;
    out.ms_right = c.ms_right;
}

[[gnu::target("avx2,fma")]] void linked_avx2(LinkedRun& job) { linked_body<vmath::V4d, vmath::V4u, V4f>(job); }
[[gnu::target("sse4.1")]] void linked_sse41(LinkedRun& job) {
    linked_body<vmath::V2d, vmath::V2u, vmath::V2f>(job);
}

void linked_scalar(LinkedRun& job) {
    LinkedChains c{*job.steps, job.ms_left, job.ms_right};
    for (std::size_t i = 0; i < job.n; ++i) {
        c.step(job, i, linked_curve(job, level_to_db(job.linked[i], job.quiet)));
        job.gain[i] = db_to_gain(job.gain_db[i]) * job.makeup;
    }
    *job.steps = c.steps;
    job.ms_left = c.ms_left;
    job.ms_right = c.ms_right;
}

void run_linked(LinkedRun& job) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: linked_avx2(job); return;
        case SimdLevel::Sse41: linked_sse41(job); return;
        case SimdLevel::Scalar: break;
    }
    linked_scalar(job);
}

}  // namespace

// One run's working state. Every recursion runs on these local copies: the sample
// buffers could alias the members, which would keep each state in memory between frames.
struct CompressorCore::RunScratch {
    static constexpr std::size_t cap = CompressorRun::capacity;
    std::size_t n;
    float quiet;              // the linked detector's quiet level
    CompressorDetector d0;    // the linked detector
    // The arrays are left unset: each path writes before it reads.
    RunScratch(std::size_t frames, const CompressorDetector& linked_detector)
        : n(frames), quiet(linked_detector.quiet_level()), d0(linked_detector) {}
    alignas(32) float level_left[cap];
    alignas(32) float level_right[cap];
    alignas(32) float linked[cap];
    alignas(32) float gr0[cap];  // the linked detector's curve values

    // The gains in dB per frame go into the level arrays, which are spent by then.
    float* gain_db_left() { return level_left; }
    float* gain_db_right() { return level_right; }

    [[gnu::always_inline]] void curves(const float* level, float* gr, std::size_t count) {
        levels_to_db(level, gr, count, quiet);
        d0.gain_curves(gr, gr, count);
    }
};

// The steady key's settled values and its mean squares, local for the run.
struct CompressorCore::SteadyKey {
    double w;  // channel mode
    double a;  // mean-square coefficient
    double m;  // RMS blend
    double ms_left;
    double ms_right;
};

bool CompressorCore::key_is_steady() const {
    return channels_.current == channels_.target && sidechain_.steady();
}

bool CompressorCore::fully_linked() const { return link_.current == 1.0 && link_.target == 1.0; }

// The key's smoothers move or its filter runs: the sidechain frame by frame.
void CompressorCore::key_moving(float* left, float* right, RunScratch& s, CompressorRun& run) {
    ParamSmoother channels = channels_;
    CompressorSidechain sidechain = sidechain_;
    for (std::size_t i = 0; i < s.n; ++i) {
        float l = left[i];
        float r = right[i];
        mix_channels(channels.next(), l, r);
        left[i] = l;
        right[i] = r;
        const CompressorSidechain::Detection det = sidechain.detect_frame(l, r);
        run.side_left[i] = det.filtered[0];
        run.side_right[i] = det.filtered[1];
        s.level_left[i] = det.level[0];
        s.level_right[i] = det.level[1];
        s.linked[i] = linked_level(det.level[0], det.level[1]);
    }
    channels_ = channels;
    sidechain_ = sidechain;
    s.curves(s.linked, s.gr0, s.n);
}

// Peak levels need no recursion; the mean squares still advance (a later RMS blend
// starts from them), beside the ballistics. Equal keys share one.
CompressorCore::KeyDone CompressorCore::key_peak(float* left, float* right, RunScratch& s, SteadyKey& k,
                                                 CompressorRun& run) {
    const std::size_t n = s.n;
    const bool twins = peak_keys(k.w, left, right, run, s.level_left, s.level_right, s.linked, n) &&
                       k.ms_left == k.ms_right;
    KeyDone done = KeyDone::Curves;
    if (fully_linked() && s.d0.plain()) {
        key_peak_linked_plain(s, k, twins, run);
        done = KeyDone::LinearGains;
    } else if (fully_linked()) {
        key_peak_linked(s, k, twins, run);
        done = KeyDone::LinkedDb;
    } else {
        key_peak_apart(s, k, twins, run);
    }
    if (twins) k.ms_right = k.ms_left;
    return done;
}

// Fully linked with a plain linked detector: curve, ballistics and linear gains in one
// vector pass.
void CompressorCore::key_peak_linked_plain(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run) {
    CompressorDetector& d0 = s.d0;
    CompressorDetector::PlainBallistics steps = d0.plain_ballistics();
    const float range = d0.range_db();
    const CompressorSettings& set = d0.settings();
    LinkedRun job{s.linked, run.side_left.data(), run.side_right.data(), s.gain_db_left(),
                  run.gain_left.data(), s.n, s.quiet, set.threshold_db, 1.0f / set.ratio - 1.0f, set.knee_db,
                  range > 0.0f ? -range : -INFINITY, d0.makeup_gain(), 0.0f, k.a, k.ms_left, k.ms_right,
                  twins, &steps};
    run_linked(job);
    k.ms_left = job.ms_left;
    k.ms_right = job.ms_right;
    d0.take(steps);
}

// Fully linked: the linked detector's ballistics, with the mean squares beside them.
void CompressorCore::key_peak_linked(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run) {
    s.curves(s.linked, s.gr0, s.n);
    const double a = k.a;
    double& ms_left = k.ms_left;
    double& ms_right = k.ms_right;
    if (twins) {
        s.d0.ballistics_run(s.gr0, s.gain_db_left(), s.n,
                            [&](std::size_t i) { mean_square_step(a, run.side_left[i], ms_left); });
    } else {
        s.d0.ballistics_run(s.gr0, s.gain_db_left(), s.n, [&](std::size_t i) {
            mean_square_step(a, run.side_left[i], ms_left);
            mean_square_step(a, run.side_right[i], ms_right);
        });
    }
}

// Not fully linked: the curves only; the mean squares advance here.
void CompressorCore::key_peak_apart(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run) {
    s.curves(s.linked, s.gr0, s.n);
    for (std::size_t i = 0; i < s.n; ++i) {
        mean_square_step(k.a, run.side_left[i], k.ms_left);
        if (!twins) mean_square_step(k.a, run.side_right[i], k.ms_right);
    }
}

namespace {

// One frame of the steady key with an RMS blend.
struct BlendKey {
    float* left;
    float* right;
    CompressorRun& run;
    float* level_left;
    float* level_right;
    float* linked;
    double w, a, m;
    double& ms_left;
    double& ms_right;

    [[gnu::always_inline]] static double level(double a, double m, double x, double& ms) {
        mean_square_step(a, x, ms);
        const double peak = std::fabs(x);
        return peak + m * (std::sqrt(ms) - peak);
    }

    [[gnu::always_inline]] void operator()(std::size_t i) const {
        float l = left[i];
        float r = right[i];
        mix_channels(w, l, r);
        left[i] = l;
        right[i] = r;
        const double x = std::isfinite(l) ? l : 0.0;
        const double y = std::isfinite(r) ? r : 0.0;
        run.side_left[i] = static_cast<float>(x);
        run.side_right[i] = static_cast<float>(y);
        const auto ll = static_cast<float>(level(a, m, x, ms_left));
        const auto lr = static_cast<float>(level(a, m, y, ms_right));
        level_left[i] = ll;
        level_right[i] = lr;
        linked[i] = linked_level(ll, lr);
    }
};

}  // namespace

// An RMS blend, fully linked: in two halves, the second half's key recursion runs beside
// the first half's ballistics, so the two chains overlap instead of waiting on each other.
// (The key's level arrays are overwritten by the gains only behind it.)
void CompressorCore::key_blend_linked(float* left, float* right, RunScratch& s, SteadyKey& k, CompressorRun& run) {
    const BlendKey key{left, right, run, s.level_left, s.level_right, s.linked, k.w, k.a, k.m, k.ms_left, k.ms_right};
    const std::size_t n = s.n;
    // The first half holds at least one frame.
    const std::size_t h = n - n / 2;
    std::size_t i = 0;
    do key(i); while (++i < h);
    s.curves(s.linked, s.gr0, h);
    s.d0.ballistics_run(s.gr0, s.gain_db_left(), h, [&](std::size_t j) {
        if (h + j < n) key(h + j);
    });
    s.curves(s.linked + h, s.gr0 + h, n - h);
    s.d0.ballistics_run(s.gr0 + h, s.gain_db_left() + h, n - h, [](std::size_t) {});
}

// An RMS blend, not fully linked: the key, then the curves.
void CompressorCore::key_blend_apart(float* left, float* right, RunScratch& s, SteadyKey& k, CompressorRun& run) {
    const BlendKey key{left, right, run, s.level_left, s.level_right, s.linked, k.w, k.a, k.m, k.ms_left, k.ms_right};
    for (std::size_t i = 0; i < s.n; ++i) key(i);
    s.curves(s.linked, s.gr0, s.n);
}

// Steady settings, no key filter: every smoother steps to its own value and each filter
// stage passes its input (and keeps its memory at 0).
CompressorCore::KeyDone CompressorCore::key_steady(float* left, float* right, RunScratch& s, CompressorRun& run) {
    sidechain_.settle_filter();
    SteadyKey k{channels_.current, sidechain_.rms_coefficient(), sidechain_.rms_blend(),
                sidechain_.mean_square_left(), sidechain_.mean_square_right()};
    KeyDone done = KeyDone::Curves;
    if (k.m == 0.0) {
        done = key_peak(left, right, s, k, run);
    } else if (fully_linked()) {
        key_blend_linked(left, right, s, k, run);
        done = KeyDone::LinkedDb;
    } else {
        key_blend_apart(left, right, s, k, run);
    }
    sidechain_.set_mean_squares(k.ms_left, k.ms_right);
    return done;
}

// A link that stays at (float) 1: the linked detector alone.
float CompressorCore::gains_linked(RunScratch& s) {
    s.d0.ballistics_run(s.gr0, s.gain_db_left(), s.n, [](std::size_t) {});
    return s.gain_db_left()[s.n - 1];
}

// A settled link never crosses the unlinking edge: three detectors apart, blended by one
// constant.
float CompressorCore::gains_apart(RunScratch& s, const float* gr1_in, const float* gr2_in, float link) {
    constexpr std::size_t cap = CompressorRun::capacity;
    const std::size_t n = s.n;
    alignas(32) float g0[cap];
    alignas(32) float g1[cap];
    alignas(32) float g2[cap];
    CompressorDetector& d0 = s.d0;
    CompressorDetector d1 = detectors_[1];
    CompressorDetector d2 = detectors_[2];
    if (d0.plain() && d1.plain() && d2.plain()) {
        // The three chains in one loop, side by side.
        CompressorDetector::PlainBallistics b0 = d0.plain_ballistics();
        CompressorDetector::PlainBallistics b1 = d1.plain_ballistics();
        CompressorDetector::PlainBallistics b2 = d2.plain_ballistics();
        for (std::size_t i = 0; i < n; ++i) {
            g0[i] = b0.step(s.gr0[i]);
            g1[i] = b1.step(gr1_in[i]);
            g2[i] = b2.step(gr2_in[i]);
        }
        d0.take(b0);
        d1.take(b1);
        d2.take(b2);
    } else {
        d0.ballistics_run(s.gr0, g0, n, [](std::size_t) {});
        d1.ballistics_run(gr1_in, g1, n, [](std::size_t) {});
        d2.ballistics_run(gr2_in, g2, n, [](std::size_t) {});
    }
    detectors_[1] = d1;
    detectors_[2] = d2;
    float* gl = s.gain_db_left();
    float* gr = s.gain_db_right();
    for (std::size_t i = 0; i < n; ++i) {
        gl[i] = g1[i] + (g0[i] - g1[i]) * link;
        gr[i] = g2[i] + (g0[i] - g2[i]) * link;
    }
    const float last_left = gl[n - 1];
    const float last_right = gr[n - 1];
    return (std::isnan(last_left) || last_right < last_left) ? last_right : last_left;
}

// The link moves: frame by frame, the per-channel detectors taking over the linked one's
// state where the link leaves 1.
float CompressorCore::gains_link_moving(RunScratch& s, const float* gr1, const float* gr2) {
    CompressorDetector& d0 = s.d0;
    CompressorDetector d1 = detectors_[1];
    CompressorDetector d2 = detectors_[2];
    ParamSmoother link = link_;
    float* gain_db_left = s.gain_db_left();
    float* gain_db_right = s.gain_db_right();
    float reduction = gain_reduction_db_;
    for (std::size_t i = 0; i < s.n; ++i) {
        const double link_before = link.current;
        const double k = link.next();
        if (static_cast<float>(link_before) == 1.0f && k < 1.0 - 0x1p-25) {
            d1.copy_state_from(d0);
            d2.copy_state_from(d0);
        }
        const float g0 = d0.ballistics(s.gr0[i]);
        const auto kf = static_cast<float>(k);
        if (kf == 1.0f) {
            gain_db_left[i] = gain_db_right[i] = g0;
            reduction = g0;
        } else {
            const float g1 = d1.ballistics(gr1[i]);
            const float g2 = d2.ballistics(gr2[i]);
            const float gl = g1 + (g0 - g1) * kf;
            const float gr = g2 + (g0 - g2) * kf;
            gain_db_left[i] = gl;
            gain_db_right[i] = gr;
            reduction = (std::isnan(gl) || gr < gl) ? gr : gl;
        }
    }
    link_ = link;
    detectors_[1] = d1;
    detectors_[2] = d2;
    return reduction;
}

void CompressorCore::listen_run(std::size_t n, CompressorRun& run) {
    if (listen_.current == 0.0 && listen_.target == 0.0) {
        // Settled off: every step gives exactly 0.
        listen_.current = listen_.target = 0.0;
        return;
    }
    ParamSmoother listen = listen_;
    bool listening = false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<float>(listen_step(listen));
        run.listen[i] = v;
        listening = listening || v != 0.0f;
    }
    listen_ = listen;
    run.listening = listening;
}

void CompressorCore::process_run(float* left, float* right, std::size_t frames, CompressorRun& run) {
    const std::size_t n = std::min(frames, CompressorRun::capacity);
    run.listening = false;
    if (n == 0) return;
    active_ = true;

    RunScratch s(n, detectors_[0]);
    // The key: what it leaves done decides where the gains start.
    KeyDone done = KeyDone::Curves;
    if (key_is_steady()) {
        done = key_steady(left, right, s, run);
    } else {
        key_moving(left, right, s, run);
    }

    // The gains in dB: one column when linked, two otherwise.
    bool one_column = true;
    float reduction;
    if (done != KeyDone::Curves) {
        reduction = s.gain_db_left()[n - 1];
    } else if (fully_linked() || (stays(link_) && static_cast<float>(link_.current) == 1.0f)) {
        reduction = gains_linked(s);
    } else {
        alignas(32) float gr1[RunScratch::cap];
        alignas(32) float gr2[RunScratch::cap];
        s.curves(s.level_left, gr1, n);
        s.curves(s.level_right, gr2, n);
        reduction = stays(link_) ? gains_apart(s, gr1, gr2, static_cast<float>(link_.current))
                                 : gains_link_moving(s, gr1, gr2);
        one_column = false;
    }
    detectors_[0] = s.d0;
    gain_reduction_db_ = reduction;

    // The linear gains, makeup included.
    const float makeup = s.d0.makeup_gain();
    if (done != KeyDone::LinearGains) dbs_to_gain(s.gain_db_left(), run.gain_left.data(), n, makeup);
    if (one_column) {
        std::copy_n(run.gain_left.data(), n, run.gain_right.data());
    } else {
        dbs_to_gain(s.gain_db_right(), run.gain_right.data(), n, makeup);
    }
    listen_run(n, run);
}

}  // namespace tv::fx
