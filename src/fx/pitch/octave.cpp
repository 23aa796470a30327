/*
 * Synthesises octave voices from the pitch it hears in a stereo signal, one frame at a time. Every
 * input frame passes the detector's filters, but just one in `decimation_` reaches its ring and
 * lag sums, and one in `hop_` of those triggers an analysis; other calls return kNoAnalysis and
 * leave the held note alone. OctaveState gates each analysis into a held frequency, glides towards
 * it and advances one phase from which all three voices are computed. The envelope links the
 * stages: it scales the voices, and its return to exactly zero lets the next note start without a
 * glide.
 */
#include "fx/pitch/octave.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/core/kernel_values.hpp"

namespace tv::fx {
namespace {

// Section Qs of an eighth-order Butterworth low-pass made of four second-order filters in series;
// changing one alone bends the combined response.
constexpr std::array<double, 4> kButterworth8Q{0.5097955791041592, 0.6013448869350453, 0.8999762231364156,
                                               2.5629154477415055};
constexpr double kSemitone = 1.059463094359;

// Gives the divisions and filter set-ups below a finite, positive rate; NaN and infinity become
// 48000.
float kernel_rate(float fs) {
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

// The negated test sends NaN to 0 along with zero and negatives. The upper bound is 2^64, from
// where the cast would be undefined.
std::uint64_t saturate_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::size_t nearest(double v) { return static_cast<std::size_t>(saturate_u64(std::round(v))); }

float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// One-pole step per sample that leaves 1/e of the distance after `ms` milliseconds. For 10 ms at
// 48000 Hz it is 1 - exp(-1/480), about 0.00208; 0 ms gives 1, an immediate jump.
double rounded_coeff(double ms, double fs) {
    return static_cast<double>(static_cast<float>(-std::expm1(-1000.0 / (ms * fs))));
}

// `p` is in cycles. The polynomials in s equal sin(3x)/4 and sin(5x)/10, so one sine call yields
// all three partials. The fifth fades out as 5f climbs from 0.40 to 0.46 of the sample rate,
// before it reaches half the rate: at 48000 Hz, for f from 3840 to 4416 Hz.
double wave(double p, double f, double fs, double colour) {
    const double s = std::sin(2.0 * std::numbers::pi * p);
    const double s2 = s * s;
    const double third = (3.0 - 4.0 * s2) * s / 4.0;
    const double fifth = (16.0 * s2 * s2 - 20.0 * s2 + 5.0) * s / 10.0;
    const double fade = std::clamp((0.46 - 5.0 * f / fs) / 0.06, 0.0, 1.0);
    return s + colour * (third + fade * fifth);
}

}  // namespace

// At 48000 Hz one frame in 16 is kept, so the analysis rate is 3000 Hz, the window 108 samples and
// the longest lag ceil(136.4) + 1 = 138. The extra lag gives a peak at the 22 Hz end its
// right-hand neighbour.
OctaveDetector::OctaveDetector(float sample_rate)
    : decimation_(std::max<std::uint64_t>(1, saturate_u64(static_cast<double>(kernel_rate(sample_rate)) / 3000.0))),
      analysis_rate_(static_cast<double>(kernel_rate(sample_rate)) / static_cast<double>(decimation_)),
      window_(nearest(0.036 * analysis_rate_)),
      hop_(std::max<std::size_t>(nearest(0.0035 * analysis_rate_), 1)),
      max_lag_(std::min<std::size_t>(static_cast<std::size_t>(std::ceil(analysis_rate_ / 22.0)) + 1, kMaxLags)),
      decimation_countdown_(decimation_) {
    const float fs = kernel_rate(sample_rate);
    // Stays well under half the analysis rate to limit aliasing when frames are dropped: 840 Hz
    // for a 3000 Hz rate.
    const double cutoff = std::min(0.28 * analysis_rate_, 920.0);
    for (Channel& ch : channels_) {
        ch.high_pass = Svf(fs);
        ch.high_pass.set(12.0, 0.7071067811865476);
        for (std::size_t i = 0; i < 4; ++i) {
            ch.low_pass[i] = Svf(fs);
            ch.low_pass[i].set(cutoff, kButterworth8Q[i]);
        }
    }
}

// Clears the signal history and keeps the filter coefficients. A hop countdown of 1 makes the
// first decimated frame run an analysis, which reports kNoPitch for want of samples.
void OctaveDetector::reset() {
    for (Channel& ch : channels_) {
        ch.high_pass.ic1 = ch.high_pass.ic2 = 0.0;
        for (Svf& s : ch.low_pass) s.ic1 = s.ic2 = 0.0;
    }
    ring_ = {};
    lags_ = {};
    position_ = 0;
    fill_ = 0;
    decimation_countdown_ = decimation_;
    hop_countdown_ = 1;
}

OctaveDetection OctaveDetector::process(double left, double right, double tracking_high_hz) {
    std::array<double, 2> in{left, right};
    for (std::size_t c = 0; c < 2; ++c) {
        double x = channels_[c].high_pass.step(in[c]).high;
        for (Svf& s : channels_[c].low_pass) x = s.step(x).low;
        in[c] = x;
    }
    if (--decimation_countdown_ != 0) return {OctaveDetection::kNoAnalysis, 0.0, 0.0};
    decimation_countdown_ = decimation_;

    const double l = in[0], r = in[1];
    ring_[position_] = {l, r};
    const std::size_t m = fill_;
    const std::size_t lags = std::min(max_lag_, m);
    const double e_new = l * l + r * r;
    // Each lag keeps running sums over the last `window_` pairs: the entering pair is added, and
    // the leaving pair is subtracted once the ring holds one. back() counts from `position_`, so
    // this loop must run before `position_` advances.
    for (std::size_t j = 1; j <= lags; ++j) {
        const auto& pj = back(j);
        Lag& a = lags_[j];
        a.cross += l * pj[0] + r * pj[1];
        a.energy_new += e_new;
        a.energy_old += pj[0] * pj[0] + pj[1] * pj[1];
        if (m >= j + window_) {
            const auto& po = back(window_);
            const auto& pq = back(window_ + j);
            a.cross -= po[0] * pq[0] + po[1] * pq[1];
            a.energy_new -= po[0] * po[0] + po[1] * po[1];
            a.energy_old -= pq[0] * pq[0] + pq[1] * pq[1];
        }
    }
    fill_ = std::min(m + 1, kRing);
    position_ = (position_ + 1) % kRing;

    if (--hop_countdown_ != 0) return {OctaveDetection::kNoAnalysis, 0.0, 0.0};
    hop_countdown_ = hop_;
    return analyse(tracking_high_hz);
}

OctaveDetection OctaveDetector::analyse(double tracking_high_hz) const {
    // Limits the lags while the ring fills. At 3000 Hz the guard is 36, so 60 stored samples allow
    // min(24, 138, 40) = 24 lags. Below 3 lags no peak can have two neighbours.
    const std::size_t guard = nearest(0.012 * analysis_rate_);
    std::size_t n = fill_ > guard ? fill_ - guard : 0;
    n = std::min({n, max_lag_, 2 * fill_ / 3});
    if (n < 3) return {OctaveDetection::kNoPitch, 0.0, 0.0};

    std::array<double, kMaxLags + 2> s{};
    for (std::size_t j = 1; j <= n; ++j) {
        const Lag& a = lags_[j];
        const double e = a.energy_new + a.energy_old;
        // Reads 1 for a perfect repeat at this lag, whatever the loudness. The clamp absorbs
        // rounding left in the running sums, and near silence counts as no match.
        s[j] = e > 1e-10 ? std::clamp(2.0 * a.cross / e, -1.0, 1.0) : 0.0;
    }
    std::array<Candidate, kMaxLags> cands{};
    std::size_t count = 0;
    double cmax = 0.0;
    for (std::size_t a = 2; a + 1 <= n; ++a) {
        const double g = s[a - 1], f = s[a], e = s[a + 1];
        if (f >= 0.55 && f > g && f > e) {
            // Parabola through the peak and its neighbours. With g = 0.8, f = 0.9, e = 0.84, d is
            // -0.02 / -0.16 = 0.125, so lag 30 at 3000 Hz becomes 3000 / 30.125 = 99.6 Hz with
            // clarity 0.90125.
            const double d = std::clamp(0.5 * (g - e) / (g - 2.0 * f + e), -0.5, 0.5);
            const double freq = analysis_rate_ / (static_cast<double>(a) + d);
            const double clarity = std::min(f - 0.25 * (g - e) * d, 1.0);
            cands[count++] = {freq, clarity};
            cmax = std::max(cmax, clarity);
        }
    }
    const Candidate* chosen = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const double ratio = cands[i].frequency_hz / analysis_rate_;
        // Candidates run from short lag to long, so the first one near the best clarity is the
        // highest such frequency rather than a sub-multiple of it. The bar drops for short lags:
        // at a quarter of the analysis rate it is about 0.958 of cmax.
        const double need = (0.993 - std::min(9.0 * ratio * ratio * ratio * ratio, 0.05)) * cmax;
        if (cands[i].clarity >= need) {
            chosen = &cands[i];
            break;
        }
    }
    if (chosen == nullptr) return {OctaveDetection::kNoPitch, 0.0, 0.0};
    if (chosen->frequency_hz <= tracking_high_hz) {
        // A clear harmonic above the tracking range wins over a sub-multiple inside it.
        for (std::size_t i = 0; i < count; ++i) {
            const Candidate& c = cands[i];
            if (!(c.frequency_hz > tracking_high_hz)) break;
            // With a limit of 400 Hz, a chosen 220 Hz at clarity 0.92 yields to 440 Hz at 0.90:
            // the ratio is 2 and 0.90 exceeds 0.965 * 0.92 = 0.888. The result then fails the
            // range gate in process_frame, so the note is not tracked an octave low.
            const double ratio = c.frequency_hz / chosen->frequency_hz;
            if (ratio >= 1.95 && std::fabs(ratio - std::round(ratio)) <= 0.05 &&
                c.clarity >= 0.965 * chosen->clarity) {
                chosen = &c;
            }
        }
    }
    return {OctaveDetection::kPitch, chosen->frequency_hz, chosen->clarity};
}

OctaveState::OctaveState(std::span<const double, kValues> values, float sample_rate)
    : detector_(sample_rate), sample_rate_(kernel_rate(sample_rate)) {
    level_coeff_ = static_cast<double>(static_cast<float>(-std::expm1(-1000.0 / (22.0 * sample_rate_))));
    // NaN equals nothing, so the apply_params call below finds every value changed and computes
    // every coefficient.
    cache_.fill(std::numeric_limits<double>::quiet_NaN());
    apply_params(values);
}

void OctaveState::apply_params(std::span<const double, kValues> values) {
    const std::array<double, kValues> v = sanitized_controls<kValues>(NodeKindId::Octave, values);
    if (v == cache_) return;
    const double fs = static_cast<double>(sample_rate_);
    const auto changed = [&](std::size_t i) { return !(v[i] == cache_[i]); };
    if (changed(kSubsonicHz)) {
        // The cut is two one-pole high-passes in series; placing each corner at 0.644 of the set
        // frequency leaves the pair about 3 dB down there. A setting of 0 gives coefficient 0,
        // which switches the cut off.
        subsonic_coeff_ = static_cast<float>(-std::expm1(-2.0 * std::numbers::pi * 0.644 * v[kSubsonicHz] / fs));
    }
    if (changed(kVoiceCutoffHz)) {
        const double f = std::isnan(v[kVoiceCutoffHz]) ? 0.45 * fs : std::min(v[kVoiceCutoffHz], 0.45 * fs);
        const double sn = std::sin(std::numbers::pi * f / fs);
        // y is 1 - cos(w), written to keep precision at low cutoffs. The result puts the
        // one-pole's 3 dB point at f: a quarter of the rate gives y = 1 and sqrt(3) - 1 = 0.732.
        const double y = 2.0 * sn * sn;
        voice_coeff_ = static_cast<float>(std::sqrt((2.0 + y) * y) - y);
    }
    if (changed(kNoteFloorDbfs)) note_floor_ = std::pow(10.0, v[kNoteFloorDbfs] / 20.0);
    if (changed(kAttackMs)) attack_coeff_ = rounded_coeff(v[kAttackMs], fs);
    if (changed(kReleaseMs)) release_coeff_ = rounded_coeff(v[kReleaseMs], fs);
    if (changed(kGlideMs)) glide_coeff_ = v[kGlideMs] == 0.0 ? 1.0 : rounded_coeff(v[kGlideMs], fs);
    cache_ = v;
}

// Clears the signal state but keeps the cache and coefficients, so apply_params need not run
// again.
void OctaveState::reset() {
    detector_.reset();
    pending_ = {};
    last_detection_ = {};
    held_hz_ = 0.0f;
    held_clarity_ = 0.0f;
    voice_state_ = 0.0f;
    mean_square_ = 0.0;
    glided_hz_ = 0.0;
    envelope_ = 0.0;
    phase_ = 0.0;
    subsonic_state_ = {0.0f, 0.0f};
}

std::array<float, 2> OctaveState::process_frame(float left, float right) {
    const double fs = static_cast<double>(sample_rate_);
    const double l = std::isfinite(left) ? static_cast<double>(left) : 0.0;
    const double r = std::isfinite(right) ? static_cast<double>(right) : 0.0;

    // 1. Input level as the peak of a sine of that mean square.
    mean_square_ += (std::max(l * l, r * r) - mean_square_) * level_coeff_;
    if (mean_square_ < 1e-20) mean_square_ = 0.0;
    // A sine of peak 0.5 has mean square 0.125 and reads 0.5 here, the scale on which
    // `note_floor_` is compared.
    const double level = std::sqrt(mean_square_) * 1.4142135623730951;

    // 2-3. Detection and the note gate; a new note needs two agreeing analyses.
    const double high = cache_[kTrackingHighHz];
    const OctaveDetection det = detector_.process(l, r, high);
    if (det.tag != OctaveDetection::kNoAnalysis) {
        last_detection_ = det;
        // Keeps the accepted range at least a semitone wide when the low limit sits near or above
        // the high one.
        const double low = std::min(cache_[kTrackingLowHz], high / kSemitone);
        const bool passes = det.tag == OctaveDetection::kPitch && level >= note_floor_ &&
                            det.clarity >= cache_[kLockConfidence] && det.frequency_hz <= high &&
                            det.frequency_hz >= low;
        if (passes) {
            const double f = det.frequency_hz;
            const double held = static_cast<double>(held_hz_);
            const bool near_held = std::fabs(held - f) < 0.045 * std::max(held, f);
            const bool near_pending = pending_.tag == OctaveDetection::kPitch &&
                                      std::fabs(pending_.frequency_hz - f) < 0.045 * std::max(pending_.frequency_hz, f);
            // A semitone step is wider than the 4.5 % tolerance: from 110 to 116.5 Hz the
            // difference is 6.5 against 5.2. The first such analysis only becomes pending, and the
            // old note holds until a second agrees.
            if (near_held || near_pending) {
                held_hz_ = static_cast<float>(f);
                held_clarity_ = static_cast<float>(det.clarity);
            }
            pending_ = det;
        } else {
            // One failed analysis drops the note at once, and the envelope then releases at the
            // last glided pitch.
            pending_ = {};
            held_hz_ = 0.0f;
            held_clarity_ = 0.0f;
        }
    }

    // 4-5. Glide and voice envelope.
    double target = 0.0;
    if (held_hz_ > 0.0f) {
        const double held = static_cast<double>(held_hz_);
        // From silence the pitch starts on the note itself; while a voice still sounds it slides
        // from the current pitch.
        const double start = envelope_ == 0.0 ? held : glided_hz_;
        glided_hz_ = start + (held - start) * glide_coeff_;
        target = level >= note_floor_ ? level : 0.0;
    }
    envelope_ += (target - envelope_) * (target > envelope_ ? attack_coeff_ : release_coeff_);
    // The fresh-start test above and the skip in the voice loop both need an exact zero.
    if (target == 0.0 && envelope_ < 1e-7) envelope_ = 0.0;

    // 6. The master phase runs two octaves down; the voices multiply it.
    const double phi = phase_;
    // At 220 Hz this phase runs at 55 Hz, and the multipliers 2, 1 and 8 give 110, 55 and 440 Hz.
    // They are whole numbers, so wrapping the phase leaves every voice continuous.
    phase_ += glided_hz_ * 0.25 / fs;
    if (phase_ >= 1.0) phase_ -= 1.0;

    // 7. Voices.
    static constexpr std::array<double, 3> kMultiplier{2.0, 1.0, 8.0};
    static constexpr std::array<double, 3> kRatio{0.5, 0.25, 2.0};
    const std::array<double, 3> level_of{cache_[kOctaveDown], cache_[kTwoOctavesDown], cache_[kOctaveUp]};
    const std::array<double, 3> colour{cache_[kSubColor], cache_[kSubColor], cache_[kUpperColor]};
    std::array<float, 3> voice{};
    for (std::size_t v = 0; v < 3; ++v) {
        if (level_of[v] == 0.0 || envelope_ == 0.0) continue;
        voice[v] = static_cast<float>(level_of[v] * envelope_ *
                                      wave(phi * kMultiplier[v], kRatio[v] * glided_hz_, fs, colour[v]));
    }

    // 8. Subsonic cut on the lower voices.
    float lower = voice[0] + voice[1];
    if (subsonic_coeff_ == 0.0f) {
        subsonic_state_ = {0.0f, 0.0f};
    } else {
        for (float& z : subsonic_state_) {
            // Each pass tracks the slow part of the signal and subtracts it; the second pass works
            // on what the first left.
            z = flush(z + subsonic_coeff_ * (lower - z));
            lower -= z;
        }
    }

    // 9-10. Voice filter and output.
    const float y = voice[2] + lower;
    voice_state_ = flush(voice_state_ + (y - voice_state_) * voice_coeff_);
    const float dry = static_cast<float>(cache_[kDry]);
    return {static_cast<float>(l) * dry + voice_state_, static_cast<float>(r) * dry + voice_state_};
}

}  // namespace tv::fx
