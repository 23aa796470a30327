#include "audio/tuner/pitch.hpp"

#include "audio/tuner/fft.hpp"
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>
#include <limits>

namespace tv::audio {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

std::size_t to_count_saturating(double value) {
    if (!(value > 0.0)) return 0;  // negative and NaN
    constexpr double limit = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (value >= limit) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

std::int32_t to_i32_saturating(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::size_t pow2_at_or_above(std::size_t n) {
    constexpr std::size_t top = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
    return n > top ? top : std::bit_ceil(n);
}

double band_low(const FftPitchConfig& config) { return std::max(config.min_hz, 1.0); }

double band_high(const FftPitchConfig& config, std::uint32_t sample_rate) {
    const double nyquist = static_cast<double>(sample_rate) / 2.0;
    return std::isnan(config.max_hz) ? nyquist : std::min(config.max_hz, nyquist);
}


// Between-bin position of a local maximum from a parabola through the logarithm
// of the powers around it: the Hann main lobe is close to a Gaussian there, so
// this is far less biased than a parabola through the powers themselves.
// lo_bin >= 1 and last_bin <= size - 2, so both neighbours of a band bin exist.
template <typename Power>
double refine_peak(const Power& power, std::size_t bin) {
    const double a = power(bin - 1);
    const double p = power(bin);
    const double c = power(bin + 1);
    double delta = 0.0;
    if (a > kEpsilon && c > kEpsilon && p > kEpsilon) {
        const double la = std::log(a);
        const double lp = std::log(p);
        const double lc = std::log(c);
        const double denominator = la - 2.0 * lp + lc;
        if (denominator < -kEpsilon) delta = std::clamp(0.5 * (la - lc) / denominator, -0.5, 0.5);
    } else {
        const double denominator = a - 2.0 * p + c;
        if (std::abs(denominator) > kEpsilon) delta = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    return static_cast<double>(bin) + delta;
}

// A partial of a plucked string: the strongest local maximum within `tolerance`
// bins of `centre` that is no quieter than kMinPartialShare of the strongest
// peak. Hann sidelobes stay below that share, so a sidelobe never counts.
constexpr double kMinPartialShare = 1e-3;  // -30 dB

template <typename Power>
std::optional<std::size_t> partial_near(const Power& power, const FftPitchPlan& plan, double centre,
                                        double tolerance, double floor_power) {
    const double first = std::max(std::ceil(centre - tolerance), static_cast<double>(plan.lo_bin));
    const double last = std::min(std::floor(centre + tolerance), static_cast<double>(plan.last_bin));
    if (!(first <= last)) return std::nullopt;
    std::size_t best = 0;
    double best_power = floor_power;
    for (auto bin = static_cast<std::size_t>(first); bin <= static_cast<std::size_t>(last); ++bin) {
        const double p = power(bin);
        if (p >= best_power && p >= power(bin - 1) && p > power(bin + 1)) {
            best = bin;
            best_power = p;
        }
    }
    if (best == 0) return std::nullopt;
    return best;
}

// On a plucked string a harmonic is often stronger than the fundamental. Of the
// sub-multiples F/d of the strongest peak F, the lowest one that is a real
// partial, and whose harmonics below F are mostly present too, is the
// fundamental; without one the strongest peak is.
template <typename Power>
std::size_t fundamental_bin(const Power& power, const FftPitchPlan& plan, std::size_t peak,
                            double peak_power) {
    const double strongest = refine_peak(power, peak);
    const double floor_power = peak_power * kMinPartialShare;
    const auto tolerance = [](double centre) { return std::max(2.0, 0.03 * centre); };
    const auto divisors = static_cast<std::size_t>(strongest / static_cast<double>(plan.lo_bin));
    for (std::size_t d = divisors; d >= 2; --d) {
        const double centre = strongest / static_cast<double>(d);
        const auto candidate = partial_near(power, plan, centre, tolerance(centre), floor_power);
        if (!candidate) continue;
        const double f0 = refine_peak(power, *candidate);
        std::size_t present = 0;
        for (std::size_t k = 2; k < d; ++k) {
            const double harmonic = f0 * static_cast<double>(k);
            if (partial_near(power, plan, harmonic, tolerance(harmonic), floor_power)) ++present;
        }
        if (present >= (d - 1) / 2) return *candidate;
    }
    return peak;
}


// The Hann sidelobes of a strong harmonic bend a weak fundamental's peak by
// cents. The frequency is therefore settled on the block itself: one Newton step
// towards the maximum of the log power of its Nuttall-windowed spectrum (sidelobes
// below -93 dB), from the estimate between bins. The step converges to well
// under a hundredth of a cent from there.
// The Nuttall weights for a block length, kept for the next block of the same length
// (the tuner runs on one analysis thread, never the audio thread).
const std::vector<double>& nuttall_weights(std::size_t m) {
    thread_local std::vector<double> weights;
    if (weights.size() != m) {
        weights.resize(m);
        const double step = 2.0 * std::numbers::pi / static_cast<double>(m - 1);
        for (std::size_t i = 0; i < m; ++i) {
            const double a = step * static_cast<double>(i);
            weights[i] = 0.355768 - 0.487396 * std::cos(a) + 0.144232 * std::cos(2.0 * a) - 0.012604 * std::cos(3.0 * a);
        }
    }
    return weights;
}

// One body for the plain and the AVX2 form, picked at run time by the kernels' level: the same
// arithmetic in either (no contraction), so both give the same bits.
[[gnu::always_inline]] inline double refine_body(std::span<const float> window, std::uint32_t sample_rate,
                                                 double start_hz) {
    const std::size_t m = window.size();
    if (m < 2) return start_hz;
    double mean = 0.0;
    for (float s : window) mean += s;
    mean /= static_cast<double>(m);

    const double rate = static_cast<double>(sample_rate);
    const double omega = 2.0 * std::numbers::pi * start_hz / rate;
    const double centre = 0.5 * static_cast<double>(m - 1);
    const std::vector<double>& weights = nuttall_weights(m);
    // Four interleaved phasors, each turning by four samples' worth, keep the
    // rotations independent so they run side by side. Rotations are written out in
    // real arithmetic: std::complex products take the slow path that checks for
    // infinities.
    constexpr std::size_t kLanes = 4;
    const double rot_c = std::cos(kLanes * omega);
    const double rot_s = -std::sin(kLanes * omega);
    double pr[kLanes], pi[kLanes];
    double x0r[kLanes] = {}, x0i[kLanes] = {}, x1r[kLanes] = {}, x1i[kLanes] = {}, x2r[kLanes] = {}, x2i[kLanes] = {};
    for (std::size_t k = 0; k < kLanes; ++k) {
        const double phase = -omega * (static_cast<double>(k) - centre);
        pr[k] = std::cos(phase);
        pi[k] = std::sin(phase);
    }
    // X(w) and the sums behind its first two derivatives, with time measured from
    // the middle of the block to keep them well scaled.
    const std::size_t whole = m - m % kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            const double x = (static_cast<double>(window[i + k]) - mean) * weights[i + k];
            const double t = static_cast<double>(i + k) - centre;
            const double vr = x * pr[k];
            const double vi = x * pi[k];
            x0r[k] += vr;
            x0i[k] += vi;
            x1r[k] += t * vr;
            x1i[k] += t * vi;
            x2r[k] += t * t * vr;
            x2i[k] += t * t * vi;
            const double next_r = pr[k] * rot_c - pi[k] * rot_s;
            pi[k] = pi[k] * rot_c + pr[k] * rot_s;
            pr[k] = next_r;
        }
    }
    for (std::size_t i = whole; i < m; ++i) {
        const std::size_t k = i - whole;
        const double x = (static_cast<double>(window[i]) - mean) * weights[i];
        const double t = static_cast<double>(i) - centre;
        x0r[k] += x * pr[k];
        x0i[k] += x * pi[k];
        x1r[k] += t * x * pr[k];
        x1i[k] += t * x * pi[k];
        x2r[k] += t * t * x * pr[k];
        x2i[k] += t * t * x * pi[k];
    }
    double s0r = 0.0, s0i = 0.0, s1r = 0.0, s1i = 0.0, s2r = 0.0, s2i = 0.0;
    for (std::size_t k = 0; k < kLanes; ++k) {
        s0r += x0r[k];
        s0i += x0i[k];
        s1r += x1r[k];
        s1i += x1i[k];
        s2r += x2r[k];
        s2i += x2i[k];
    }
    // dX/dw = -j x1 and d2X/dw2 = -x2 give the slope and curvature of log |X|^2,
    // which is close to a parabola over the main lobe.
    const std::complex<double> x0(s0r, s0i), d1(s1i, -s1r), x2(s2r, s2i);
    const double energy = std::norm(x0);
    const double slope = 2.0 * std::real(std::conj(x0) * d1);
    const double bend = 2.0 * (std::norm(d1) - std::real(std::conj(x0) * x2));
    const double curvature = bend * energy - slope * slope;
    if (!(energy > 0.0) || !(curvature < 0.0)) return start_hz;
    const double hz = start_hz - (slope * energy / curvature) * rate / (2.0 * std::numbers::pi);
    // A step of more than half a resolution cell is no refinement of this peak.
    if (!std::isfinite(hz) || std::abs(hz - start_hz) > 0.5 * rate / static_cast<double>(m)) return start_hz;
    return hz;
}

[[gnu::target("avx2")]] double refine_avx2(std::span<const float> window, std::uint32_t sample_rate,
                                           double start_hz) {
    return refine_body(window, sample_rate, start_hz);
}
double refine_plain(std::span<const float> window, std::uint32_t sample_rate, double start_hz) {
    return refine_body(window, sample_rate, start_hz);
}

double refine_in_time(std::span<const float> window, std::uint32_t sample_rate, double start_hz) {
    if (fx::active_simd_level() >= fx::SimdLevel::Avx2) return refine_avx2(window, sample_rate, start_hz);
    return refine_plain(window, sample_rate, start_hz);
}

}  // namespace

std::optional<FftPitchPlan> plan_fft_pitch(std::size_t sample_count, std::uint32_t sample_rate,
                                           const FftPitchConfig& config) {
    if (sample_count == 0 || sample_rate == 0) return std::nullopt;
    FftPitchPlan plan;
    plan.lo_hz = band_low(config);
    plan.hi_hz = band_high(config, sample_rate);
    if (!(plan.lo_hz < plan.hi_hz)) return std::nullopt;

    const double rate = static_cast<double>(sample_rate);
    plan.needed = std::max<std::size_t>(to_count_saturating(std::ceil(2.0 * rate / plan.lo_hz)), 512);
    if (sample_count < plan.needed) return std::nullopt;

    plan.window = std::min<std::size_t>(sample_count, 4096);
    const std::size_t cap = std::max<std::size_t>(config.max_fft_size, 2048);
    plan.fft_size = pow2_at_or_above(std::min(cap, 4 * pow2_at_or_above(plan.window)));
    plan.bin_hz = rate / static_cast<double>(plan.fft_size);

    plan.lo_bin = std::max<std::size_t>(to_count_saturating(std::ceil(plan.lo_hz / plan.bin_hz)), 1);
    const std::size_t hi_bin = to_count_saturating(std::floor(plan.hi_hz / plan.bin_hz));
    const std::size_t magnitude_count = plan.fft_size / 2 + 1;
    plan.last_bin = std::min(hi_bin, magnitude_count >= 2 ? magnitude_count - 2 : 0);
    if (plan.last_bin <= plan.lo_bin) return std::nullopt;
    return plan;
}

std::optional<PitchEstimate> estimate_fft_pitch(std::span<const float> samples,
                                                std::uint32_t sample_rate,
                                                const FftPitchConfig& config) {
    if (samples.empty()) return std::nullopt;
    double sum_squares = 0.0;
    for (float s : samples) {
        const double x = s;
        sum_squares += x * x;
    }
    if (sample_rate == 0) return std::nullopt;
    const double level =
        std::min(1.0, std::sqrt(sum_squares / static_cast<double>(samples.size())));
    if (config.min_level > level) return std::nullopt;

    const auto plan = plan_fft_pitch(samples.size(), sample_rate, config);
    if (!plan) return std::nullopt;

    const auto window = samples.subspan(samples.size() - plan->window);
    const std::vector<float> spectrum = hann_magnitudes(window, plan->fft_size);
    const auto power = [&](std::size_t bin) {
        const float m = spectrum[bin];
        return static_cast<double>(m * m);
    };

    std::size_t peak = 0;
    double peak_power = 0.0;
    double total = 0.0;
    for (std::size_t bin = plan->lo_bin; bin <= plan->last_bin; ++bin) {
        const double p = power(bin);
        if (p > 0.0 && p > peak_power) {
            peak = bin;
            peak_power = p;
        }
        total += p;
    }
    if (peak == 0 || !(peak_power > kEpsilon) || !(total > kEpsilon)) return std::nullopt;

    const double frequency = fundamental_hz(spectrum, window, sample_rate, *plan, peak);
    if (frequency < plan->lo_hz || frequency > plan->hi_hz) return std::nullopt;

    const double bins = static_cast<double>(plan->last_bin - plan->lo_bin + 1);
    const double mean = std::max(total / bins, kEpsilon);
    const double confidence = std::clamp((peak_power / mean - 1.0) / 20.0, 0.0, 1.0);
    if (config.min_confidence > confidence) return std::nullopt;

    NoteDescription named = describe_frequency(frequency);
    return PitchEstimate{std::move(named.note), frequency, named.cents, confidence, level};
}

double fundamental_hz(std::span<const float> magnitudes, std::span<const float> window,
                      std::uint32_t sample_rate, const FftPitchPlan& plan, std::size_t peak_bin) {
    const auto power = [&](std::size_t bin) {
        const float m = magnitudes[bin];
        return static_cast<double>(m * m);
    };
    const std::size_t chosen = fundamental_bin(power, plan, peak_bin, power(peak_bin));
    return refine_in_time(window, sample_rate, plan.bin_hz * refine_peak(power, chosen));
}

NoteDescription describe_frequency(double frequency_hz) {
    const std::int32_t n = to_i32_saturating(std::round(12.0 * std::log2(frequency_hz / 440.0) + 69.0));
    const std::int32_t pitch_class = ((n % 12) + 12) % 12;
    const std::int64_t octave = (n >= 0 ? n / 12 : -((-static_cast<std::int64_t>(n) + 11) / 12)) - 1;
    const double reference = 440.0 * std::pow(2.0, (static_cast<double>(n) - 69.0) / 12.0);
    NoteDescription out;
    out.note = std::string(kNoteNames[static_cast<std::size_t>(pitch_class)]) + std::to_string(octave);
    out.cents = 1200.0 * std::log2(frequency_hz / reference);
    return out;
}

}  // namespace tv::audio
