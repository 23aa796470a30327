#include "fx/dynamics/compressor.hpp"

#include "fx/dynamics/decibel_math.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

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
    const float hold = clamp_or(hold_ms, 0.0f, 500.0f, 0.0f);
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

[[gnu::always_inline]] inline float CompressorDetector::step_db(float level_db) {
    float gr = curve(level_db);
    if (range_db_ > 0.0f) gr = gr >= -range_db_ ? gr : -range_db_;  // NaN lands on the floor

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
      rms_coeff_(-std::expm1(-1000.0 / (12.0 * sample_rate)), 12.0, sample_rate),
      rms_mix_(0.0, 12.0, sample_rate) {}

void CompressorSidechain::set(bool running, float key_hp, float key_lp, float rms_time_ms, float rms_mix) {
    filter_.set_cutoffs(key_hp, key_lp, running);
    const double time = std::isfinite(rms_time_ms) ? std::clamp(static_cast<double>(rms_time_ms), 1.0, 80.0) : 12.0;
    rms_coeff_.target = -std::expm1(-1000.0 / (time * sample_rate_));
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

void CompressorCore::process_run(float* left, float* right, std::size_t frames, CompressorRun& run) {
    constexpr std::size_t cap = CompressorRun::capacity;
    const std::size_t n = std::min(frames, cap);
    run.listening = false;
    if (n == 0) return;
    active_ = true;

    // Every recursion runs on local copies: the sample buffers could alias the members,
    // which would keep each state in memory between frames.
    alignas(32) float level_left[cap];
    alignas(32) float level_right[cap];
    alignas(32) float linked[cap];
    const auto settled = [](const ParamSmoother& s) { return s.current == s.target; };
    const auto off = [](const OnePoleStage& s) { return s.fade.current == 0.0 && s.fade.target == 0.0; };
    CompressorSidechain& sc = sidechain_;
    const bool steady_key = settled(channels_) && off(sc.filter_.low_cut) && off(sc.filter_.high_cut) &&
                            settled(sc.rms_coeff_) && settled(sc.rms_mix_);
    // Fully linked throughout: the link steps to exactly 1 every frame.
    const bool linked_only = link_.current == 1.0 && link_.target == 1.0;

    const float quiet = detectors_[0].quiet_level();
    alignas(32) float db0[cap];
    // The gain in dB per frame goes into the level arrays, which are spent by then.
    float* gain_db_left = level_left;
    float* gain_db_right = level_right;
    float reduction = gain_reduction_db_;
    CompressorDetector d0 = detectors_[0];

    if (steady_key && linked_only) {
        // Steady settings, no key filter: every smoother steps to its own value and each
        // filter stage passes its input (and keeps its memory at 0).
        for (OnePoleStage* stage : {&sc.filter_.low_cut, &sc.filter_.high_cut}) {
            stage->state_left = stage->state_right = 0.0;
            stage->fade.current = stage->fade.target = 0.0;
        }
        const double w = channels_.current;
        const double a = sc.rms_coeff_.current;
        const double m = sc.rms_mix_.current;
        double ms_left = sc.mean_square_left_;
        double ms_right = sc.mean_square_right_;
        const auto level = [a, m](double x, double& ms) {
            ms += (x * x - ms) * a;
            if (ms < 1e-24) ms = 0.0;
            const double peak = std::fabs(x);
            return m == 0.0 ? peak : peak + m * (std::sqrt(ms) - peak);
        };
        const auto key = [&](std::size_t i) {
            float l = left[i];
            float r = right[i];
            mix_channels(w, l, r);
            left[i] = l;
            right[i] = r;
            const double x = std::isfinite(l) ? l : 0.0;
            const double y = std::isfinite(r) ? r : 0.0;
            run.side_left[i] = static_cast<float>(x);
            run.side_right[i] = static_cast<float>(y);
            linked[i] = linked_level(static_cast<float>(level(x, ms_left)), static_cast<float>(level(y, ms_right)));
        };
        // Two halves: the second half's key recursion runs beside the first half's gain
        // recursion, so the two chains overlap instead of waiting on each other.
        const std::size_t h = n / 2;
        for (std::size_t i = 0; i < h; ++i) key(i);
        levels_to_db(linked, db0, h, quiet);
        for (std::size_t i = 0; i < n - h; ++i) {
            if (i < h) gain_db_left[i] = d0.step_db(db0[i]);
            key(h + i);
        }
        levels_to_db(linked + h, db0 + h, n - h, quiet);
        for (std::size_t i = h; i < n; ++i) gain_db_left[i] = d0.step_db(db0[i]);
        sc.mean_square_left_ = ms_left;
        sc.mean_square_right_ = ms_right;
        reduction = gain_db_left[n - 1];
        gain_db_right = gain_db_left;
    } else {
        ParamSmoother channels = channels_;
        CompressorSidechain sidechain = sidechain_;
        for (std::size_t i = 0; i < n; ++i) {
            float l = left[i];
            float r = right[i];
            mix_channels(channels.next(), l, r);
            left[i] = l;
            right[i] = r;
            const CompressorSidechain::Detection det = sidechain.detect_frame(l, r);
            run.side_left[i] = det.filtered[0];
            run.side_right[i] = det.filtered[1];
            level_left[i] = det.level[0];
            level_right[i] = det.level[1];
            linked[i] = linked_level(det.level[0], det.level[1]);
        }
        channels_ = channels;
        sidechain_ = sidechain;
        levels_to_db(linked, db0, n, quiet);
    }

    if (steady_key && linked_only) {
        // The gains in dB are in place already.
    } else if (linked_only) {
        for (std::size_t i = 0; i < n; ++i) gain_db_left[i] = d0.step_db(db0[i]);
        reduction = gain_db_left[n - 1];
        gain_db_right = gain_db_left;
    } else {
        alignas(32) float db1[cap];
        alignas(32) float db2[cap];
        levels_to_db(level_left, db1, n, quiet);
        levels_to_db(level_right, db2, n, quiet);
        CompressorDetector d1 = detectors_[1];
        CompressorDetector d2 = detectors_[2];
        ParamSmoother link = link_;
        for (std::size_t i = 0; i < n; ++i) {
            const double link_before = link.current;
            const double k = link.next();
            if (static_cast<float>(link_before) == 1.0f && k < 1.0 - 0x1p-25) {
                d1.copy_state_from(d0);
                d2.copy_state_from(d0);
            }
            const float g0 = d0.step_db(db0[i]);
            const auto kf = static_cast<float>(k);
            if (kf == 1.0f) {
                gain_db_left[i] = gain_db_right[i] = g0;
                reduction = g0;
            } else {
                const float g1 = d1.step_db(db1[i]);
                const float g2 = d2.step_db(db2[i]);
                const float gl = g1 + (g0 - g1) * kf;
                const float gr = g2 + (g0 - g2) * kf;
                gain_db_left[i] = gl;
                gain_db_right[i] = gr;
                reduction = (std::isnan(gl) || gr < gl) ? gr : gl;
            }
        }
        detectors_[1] = d1;
        detectors_[2] = d2;
        link_ = link;
    }
    detectors_[0] = d0;
    gain_reduction_db_ = reduction;

    const float makeup = d0.makeup_gain();
    dbs_to_gain(gain_db_left, run.gain_left.data(), n, makeup);
    if (gain_db_right == gain_db_left) {
        std::copy_n(run.gain_left.data(), n, run.gain_right.data());
    } else {
        dbs_to_gain(gain_db_right, run.gain_right.data(), n, makeup);
    }

    if (listen_.current == 0.0 && listen_.target == 0.0) {
        // Settled off: every step gives exactly 0.
        listen_.current = listen_.target = 0.0;
    } else {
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
}

}  // namespace tv::fx
