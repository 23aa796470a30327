/*
 * Splits each channel at a crossover and gives the low and high bands their own LFO gains. Each
 * frame makes four LFO values in the order left low, left high, right low, right high, which may
 * glide after a transport jump and then pass through an optical lag. audio_step applies them, with
 * less depth while a pick attack is detected. process_block computes the LFO in batches and falls
 * back to process_frame for special frames. Both paths share the same state and can alternate
 * within a buffer, so their arithmetic has to stay in step.
 */
#include "fx/modulation/harmonic_tremolo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "fx/dsp/delay_time.hpp"
#include "fx/dsp/shaped_lfo.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"
#include "fx/dsp/angle_sin_cos.hpp"
#include "fx/modulation/lfo_sine.hpp"

namespace tv::fx {

namespace {

// shaped_lfo with angle_sin_cos for the library cosine.
inline double shaped_lfo_fast(double a, double symmetry, double shape) {
    const double s = symmetry;
    // Symmetry is the part of the cycle spent going from peak to trough. With 0.3, a = 0.15 maps
    // to u = 0.25 and a = 0.65 to 0.75, so both halves cross zero midway.
    const double u = a < s ? 0.5 * a / s : 0.5 + 0.5 * (a - s) / (1.0 - s);
    const double c = angle_sin_cos(2.0 * std::numbers::pi * u)[1];
    // The shaping curve leaves 0, 1 and -1 in place and pushes other values outwards: at full
    // shape 0.5 becomes 3.5 / 4 = 0.875.
    return c + shape * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = 1e-25;

float clamp_rate(float fs) {
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

std::uint64_t saturate_u64(double v) {
    // NaN, zero and negative values become 0. Values from 2^64 up saturate, because converting
    // them would be undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

bool differs(double a, double b) { return !(a == b); }

// Keeps decaying states from lingering at vanishingly small values during silence.
double tiny_to_zero(double v) { return std::fabs(v) < kTiny ? 0.0 : v; }

// exp(-1000 / (ms fs)) as 1 + expm1 with the expm1 part in single precision.
double decay_coeff(double ms, double fs) {
    return 1.0 + static_cast<double>(static_cast<float>(std::expm1(-1000.0 / (ms * fs))));
}

// 1 - exp(-1000 / (ms fs)) with single-precision expm1.
double approach_coeff(double ms, double fs) {
    return -static_cast<double>(static_cast<float>(std::expm1(-1000.0 / (ms * fs))));
}

double db_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

double tremolo_beats_per_cycle(double division_index) {
    // A fraction is truncated, so 2.9 selects entry 2, and a negative or NaN index selects entry
    // 0. An index past the table ends the program.
    const std::uint64_t index = saturate_u64(division_index);
    if (index >= kTimingDivisions.size()) {
        std::fprintf(stderr, "harmonic tremolo timing division\n");
        std::abort();
    }
    return kTimingDivisions[index].beats;
}

// Replaces the division index by its length in beats. The state treats that slot as beats, with 0
// or less meaning the free-running rate, so an index has to be converted here first.
std::array<double, HarmonicTremoloState::parameter_count> tremolo_kernel_values(HarmonicTremoloState::Values values) {
    std::array<double, HarmonicTremoloState::parameter_count> out{};
    std::copy(values.begin(), values.end(), out.begin());
    out[HarmonicTremoloState::kBeatsPerCycle] = tremolo_beats_per_cycle(values[HarmonicTremoloState::kBeatsPerCycle]);
    return out;
}

HarmonicTremoloState::HarmonicTremoloState(Values values, float sample_rate) : sample_rate_(clamp_rate(sample_rate)) {
    // NaN compares unequal to everything, so the first apply_params passes its early return and
    // derives each coefficient.
    params_.fill(kNaN);
    derive_rate_constants();
    apply_params(values);
}

void HarmonicTremoloState::derive_rate_constants() {
    const double fs = static_cast<double>(sample_rate_);
    // An 8 ms glide, which is 384 frames at 48000 Hz.
    glide_length_ = saturate_u64(std::round(8.0 * fs * 0.001));
    peak_decay_ = decay_coeff(7.0, fs);
    slow_coeff_ = approach_coeff(29.0, fs);
}

void HarmonicTremoloState::apply_params(Values v) {
    if (std::equal(v.begin(), v.end(), params_.begin())) return;
    const double fs = static_cast<double>(sample_rate_);
    if (differs(v[kOpticalMs], params_[kOpticalMs])) {
        const double t = v[kOpticalMs];
        if (t != 0.0) {
            rise_coeff_ = approach_coeff(t, fs);
            // The lag falls 2.35 times more slowly than it rises. A time of 0 sets both
            // coefficients to 1, which the callers take as no lag at all.
            fall_coeff_ = approach_coeff(2.35 * t, fs);
        } else {
            rise_coeff_ = 1.0;
            fall_coeff_ = 1.0;
        }
    }
    if (differs(v[kCrossoverHz], params_[kCrossoverHz])) {
        // Coefficient of the one-pole split in audio_step: a crossover at a quarter of the sample
        // rate gives t = 1 and a coefficient of 0.5.
        const double t = std::tan(std::numbers::pi * v[kCrossoverHz] / fs);
        crossover_coeff_ = t / (1.0 + t);
    }
    if (differs(v[kLowTrimDb], params_[kLowTrimDb]) || differs(v[kHighTrimDb], params_[kHighTrimDb]) ||
        differs(v[kWetTrimDb], params_[kWetTrimDb])) {
        low_gain_ = db_gain(v[kLowTrimDb] + v[kWetTrimDb]);
        high_gain_ = db_gain(v[kWetTrimDb] + v[kHighTrimDb]);
    }
    if (differs(v[kPickFloorDb], params_[kPickFloorDb])) pick_floor_ = db_gain(v[kPickFloorDb]);
    if (differs(v[kPickRecoveryMs], params_[kPickRecoveryMs])) pick_release_ = decay_coeff(v[kPickRecoveryMs], fs);
    // Stored last, since the comparisons above need the former values.
    std::copy(v.begin(), v.end(), params_.begin());
}

void HarmonicTremoloState::reset() {
    transport_pending_ = false;
    phase_ = 0.0;
    lfo_.fill(0.0);
    glide_delta_.fill(0.0);
    glide_left_ = 0;
    // The next frame then loads the optical state directly instead of lagging up from zero, and a
    // transport lock on it starts no glide.
    started_ = false;
    optical_.fill(0.0);
    pick_peak_ = 0.0;
    pick_slow_ = 0.0;
    pick_reduction_ = 0.0;
    band_state_.fill(0.0);
    derive_rate_constants();
}

std::array<float, 2> HarmonicTremoloState::process_frame(float left, float right, double tempo_bpm) {
    const double fs = static_cast<double>(sample_rate_);
    const bool pending = transport_pending_;
    // Consumed even when the rate runs free, so an old transport position is not applied once
    // beats are switched on.
    transport_pending_ = false;

    const double beats = params_[kBeatsPerCycle];
    // Tempo is held to 20..480 bpm: 120 bpm at one beat per cycle gives 2 Hz, divided by the
    // sample rate. A NaN tempo counts as 20.
    const double increment =
        beats > 0.0 ? (std::min(480.0, std::max(20.0, tempo_bpm)) / (60.0 * beats)) / fs : params_[kRateHz] / fs;

    double p = phase_;
    bool jump = false;
    if (beats > 0.0 && pending) {
        double locked = std::fmod(transport_beats_, beats);
        // fmod keeps the sign of the position, so one before zero needs a shift: -0.5 in a 2-beat
        // cycle becomes 1.5, which is phase 0.75.
        if (locked < 0.0) locked += beats;
        locked /= beats;
        // The half-cycle offset measures the shortest way round: from phase 0.95 to 0.05, d is
        // 0.6, a move of 0.1. The locked phase is adopted either way; only a larger move starts a
        // glide.
        const double d = wrap_cycles(locked - phase_ + 0.5);
        jump = started_ && std::fabs(d - 0.5) > jump_threshold_cycles;
        p = locked;
    }
    const double advanced = p + increment;
    phase_ = advanced - std::trunc(advanced);

    const double symmetry = params_[kSymmetry];
    const double shape = params_[kShape];
    const double b = params_[kBandPhaseDeg] / 360.0;
    const double r = params_[kStereoPhaseDeg] / 360.0;
    std::array<double, 4> values{
        shaped_lfo_fast(wrap_cycles(p), symmetry, shape),
        shaped_lfo_fast(wrap_cycles(p + b), symmetry, shape),
        shaped_lfo_fast(wrap_cycles(p + r), symmetry, shape),
        shaped_lfo_fast(wrap_cycles(p + b + r), symmetry, shape),
    };

    if (jump) {
        // Uses the last values put out, including an unfinished glide, so a second jump also
        // starts from where the LFO really was.
        for (std::size_t i = 0; i < 4; ++i) glide_delta_[i] = lfo_[i] - values[i];
        glide_left_ = glide_length_;
    }
    if (glide_left_ > 0) {
        const double h = static_cast<double>(glide_left_) / static_cast<double>(glide_length_);
        // The weight is 1 on the first glide frame, which repeats the old values, and eases down
        // to nearly 0 on the last.
        const double w = (3.0 - 2.0 * h) * h * h;
        for (std::size_t i = 0; i < 4; ++i) values[i] = std::clamp(values[i] + glide_delta_[i] * w, -1.0, 1.0);
        --glide_left_;
    }
    lfo_ = values;

    if (started_ && (rise_coeff_ != 1.0 || fall_coeff_ != 1.0)) {
        for (std::size_t i = 0; i < 4; ++i) {
            optical_[i] += (values[i] - optical_[i]) * (values[i] < optical_[i] ? fall_coeff_ : rise_coeff_);
        }
    } else {
        optical_ = values;
    }
    started_ = true;
    return audio_step(left, right);
}

// Both channels share one pick detector, so a pick on one side reduces the depth on both and the
// stereo picture holds together. The band state is separate for each channel.
std::array<float, 2> HarmonicTremoloState::audio_step(float left, float right) {
    const double x_peak = std::fmax(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
    pick_peak_ = tiny_to_zero(std::fmax(pick_peak_ * peak_decay_, x_peak));
    pick_slow_ = tiny_to_zero(pick_slow_ + (pick_peak_ - pick_slow_) * slow_coeff_);
    // Reacts when the fast peak rises well above the slow average. Peak 0.5, average 0.3 and floor
    // 0.05 give 0.066 * 2 / 0.55 = 0.24, while a steady level gives 0. The floor also keeps the
    // divisor above zero in silence.
    const double excess = std::min(
        1.0, std::max(0.0, pick_peak_ - 1.28 * pick_slow_ - pick_floor_) * 2.0 / (pick_peak_ + pick_floor_));
    // Rises at once with the pick and recovers at the release rate.
    pick_reduction_ = tiny_to_zero(std::max(pick_reduction_ * pick_release_, excess));
    const double q = 1.0 - params_[kPickProtection] * pick_reduction_;

    const double mix = params_[kMix];
    const double half_q = 0.5 * q;
    const float inputs[2] = {left, right};
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double x = static_cast<double>(inputs[ch]);
        double& s = band_state_[ch];
        const double v = (x - s) * crossover_coeff_;
        const double low = s + v;
        // Updated even at zero mix, so the crossover has no stale state when the mix is raised.
        s = tiny_to_zero(low + v);
        if (mix == 0.0) {
            out[ch] = inputs[ch];
            continue;
        }
        // An optical value of 1 leaves just the trim gain. At -1, with no pick reduction and a
        // depth of 0.8, the factor is 1 - 2 * 0.5 * 0.8 = 0.2.
        const double gl = (1.0 - (1.0 - optical_[2 * ch]) * half_q * params_[kLowDepth]) * low_gain_;
        const double gh = (1.0 - (1.0 - optical_[2 * ch + 1]) * half_q * params_[kHighDepth]) * high_gain_;
        // Equals low * gl + (x - low) * gh - x, the wet signal minus the dry one, so unity gains
        // give a difference of zero and the input passes unchanged.
        const double diff = low * (gl - gh) + (gh - 1.0) * x;
        out[ch] = diff == 0.0 ? inputs[ch] : static_cast<float>(x + mix * diff);
    }
    return out;
}

// Stateless gain of one band, without trims, lag or pick protection. A non-finite argument gives
// 1. The symmetry limits keep both divisors in the LFO above zero. At the trough, depth 0.6 gives
// 0.4.
double lfo_gain_at_phase(double phase, double depth, double symmetry, double shape) {
    if (!std::isfinite(phase) || !std::isfinite(depth) || !std::isfinite(symmetry) || !std::isfinite(shape)) return 1.0;
    depth = std::clamp(depth, 0.0, 1.0);
    symmetry = std::clamp(symmetry, 0.15, 0.85);
    shape = std::clamp(shape, 0.0, 1.0);
    const double v = shaped_lfo(wrap_cycles(phase), symmetry, shape);
    return 1.0 - 0.5 * depth * (1.0 - v);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// shaped_lfo_fast on the four values of each frame as vector lanes, the same operations.
[[gnu::target("avx2,fma")]] void shaped_lfo_avx2(const double* angles, double* values, std::size_t frames,
                                                 double symmetry, double shape) {
    using namespace vmath;
    const V4d s = V4d{} + symmetry;
    const V4u magnitude = V4u{} + 0x7FFFFFFFFFFFFFFFull;
    for (std::size_t f = 0; f < frames; ++f) {
        V4d a;
        __builtin_memcpy(&a, angles + 4 * f, sizeof a);
        const V4d below = 0.5 * a / s;
        const V4d above = 0.5 + 0.5 * (a - s) / (1.0 - s);
        // Both halves are computed for the four lanes and the comparison picks one per lane, in
        // place of the scalar branch.
        const V4d u = a < s ? below : above;
        V4d sin_v, c;
        angle_sin_cos_lanes<V4d, V4u>(2.0 * std::numbers::pi * u, sin_v, c);
        // Clearing the sign bit gives the absolute value.
        const V4d abs_c = __builtin_bit_cast(V4d, __builtin_bit_cast(V4u, c) & magnitude);
        const V4d v = c + shape * (7.0 * c / (6.0 * abs_c + 1.0) - c);
        __builtin_memcpy(values + 4 * f, &v, sizeof v);
    }
}

#pragma GCC diagnostic pop

}  // namespace

// Processes the buffer in place. The path is chosen again after each single frame, so batches
// begin as soon as a glide has run out.
void HarmonicTremoloState::process_block(float* left, float* right, std::size_t n, double tempo_bpm) {
    constexpr std::size_t most = 32;
    std::size_t k = 0;
    while (k < n) {
        // Transport locks, glides and the first frame take the frame path.
        if (transport_pending_ || glide_left_ > 0 || !started_ || active_simd_level() < SimdLevel::Avx2) {
            const auto y = process_frame(left[k], right[k], tempo_bpm);
            left[k] = y[0];
            right[k] = y[1];
            ++k;
            continue;
        }
        const std::size_t m = std::min(most, n - k);
        const double fs = static_cast<double>(sample_rate_);
        const double beats = params_[kBeatsPerCycle];
        // Must match the increment in process_frame, or the LFO speed would change when the path
        // does.
        const double increment =
            beats > 0.0 ? (std::min(480.0, std::max(20.0, tempo_bpm)) / (60.0 * beats)) / fs : params_[kRateHz] / fs;
        const double b = params_[kBandPhaseDeg] / 360.0;
        const double r = params_[kStereoPhaseDeg] / 360.0;
        std::array<double, 4 * most> angles;
        std::array<double, 4 * most> values;
        for (std::size_t j = 0; j < m; ++j) {
            // The phase is stepped one frame at a time, as each frame starts from the previous
            // rounded result; only the LFO shape is computed in lanes.
            const double p = phase_;
            const double advanced = p + increment;
            phase_ = advanced - std::trunc(advanced);
            angles[4 * j] = wrap_cycles(p);
            angles[4 * j + 1] = wrap_cycles(p + b);
            angles[4 * j + 2] = wrap_cycles(p + r);
            angles[4 * j + 3] = wrap_cycles(p + b + r);
        }
        shaped_lfo_avx2(angles.data(), values.data(), m, params_[kSymmetry], params_[kShape]);
        const bool optical = rise_coeff_ != 1.0 || fall_coeff_ != 1.0;
        for (std::size_t j = 0; j < m; ++j) {
            const double* v = &values[4 * j];
            // Keeps the latest values, since a later transport jump glides away from them.
            for (std::size_t i = 0; i < 4; ++i) lfo_[i] = v[i];
            if (optical) {
                for (std::size_t i = 0; i < 4; ++i) {
                    optical_[i] += (v[i] - optical_[i]) * (v[i] < optical_[i] ? fall_coeff_ : rise_coeff_);
                }
            } else {
                optical_ = lfo_;
            }
            const auto y = audio_step(left[k + j], right[k + j]);
            left[k + j] = y[0];
            right[k + j] = y[1];
        }
        k += m;
    }
}

}  // namespace tv::fx
