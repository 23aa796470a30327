/*
 * Finds the pitch of a block of samples and names the nearest note. plan_fft_pitch turns the block
 * length, rate and band into a window, a transform size and a bin range, or refuses.
 * estimate_fft_pitch gates on level, takes the plan, searches the Hann spectrum for the strongest
 * bin, refines it and passes the frequency to describe_frequency. TunerReading::from_frequency
 * does its own note arithmetic for display. The functions keep no state here, and refusals come
 * back as nullopt.
 */
#include "audio/pitch.hpp"

#include "audio/fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tv::audio {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// Converting an out-of-range double to an integer is undefined behaviour, so both ends are cut off
// before the cast. The limit rounds up to a power of two as a double, hence >= and not >.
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

// std::bit_ceil is undefined when the result does not fit, so larger inputs give the highest power
// of two.
std::size_t pow2_at_or_above(std::size_t n) {
    constexpr std::size_t top = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
    return n > top ? top : std::bit_ceil(n);
}

double band_low(const FftPitchConfig& config) { return std::max(config.min_hz, 1.0); }

double band_high(const FftPitchConfig& config, std::uint32_t sample_rate) {
    const double nyquist = static_cast<double>(sample_rate) / 2.0;
    // std::min would hand a NaN max_hz through, so NaN is taken as no upper limit.
    return std::isnan(config.max_hz) ? nyquist : std::min(config.max_hz, nyquist);
}

}  // namespace

std::optional<FftPitchPlan> plan_fft_pitch(std::size_t sample_count, std::uint32_t sample_rate,
                                           const FftPitchConfig& config) {
    if (sample_count == 0 || sample_rate == 0) return std::nullopt;
    FftPitchPlan plan;
    plan.lo_hz = band_low(config);
    plan.hi_hz = band_high(config, sample_rate);
    // Written negated so that a NaN lower bound is refused as well as an empty band.
    if (!(plan.lo_hz < plan.hi_hz)) return std::nullopt;

    const double rate = static_cast<double>(sample_rate);
    // At least two periods of the lowest frequency, and never under 512 samples: 50 Hz at 48000 Hz
    // needs 1920.
    plan.needed = std::max<std::size_t>(to_count_saturating(std::ceil(2.0 * rate / plan.lo_hz)), 512);
    if (sample_count < plan.needed) return std::nullopt;

    plan.window = std::min<std::size_t>(sample_count, 4096);
    const std::size_t cap = std::max<std::size_t>(config.max_fft_size, 2048);
    // Zero padding up to four times the window narrows the bin spacing. A full 4096 window with a
    // cap of 16384 gives 16384 points, or about 2.93 Hz per bin at 48000 Hz. The outer rounding
    // means a cap that is not a power of two is rounded up, so 3000 allows 4096.
    plan.fft_size = pow2_at_or_above(std::min(cap, 4 * pow2_at_or_above(plan.window)));
    plan.bin_hz = rate / static_cast<double>(plan.fft_size);

    // Rounded inwards, so both edge bins lie inside the band: 50 to 1400 Hz at 2.93 Hz per bin
    // gives bins 18 to 477. Bin 0 is excluded so that every candidate has a lower neighbour.
    plan.lo_bin = std::max<std::size_t>(to_count_saturating(std::ceil(plan.lo_hz / plan.bin_hz)), 1);
    const std::size_t hi_bin = to_count_saturating(std::floor(plan.hi_hz / plan.bin_hz));
    const std::size_t magnitude_count = plan.fft_size / 2 + 1;
    plan.last_bin = std::min(hi_bin, magnitude_count >= 2 ? magnitude_count - 2 : 0);
    // At least two bins are required, since confidence compares the peak with the band's mean.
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
    // The level covers the whole block, while the spectrum below sees only its newest samples.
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
        // Strict comparison keeps the lowest of equal bins, and a NaN power never becomes the
        // peak.
        if (p > 0.0 && p > peak_power) {
            peak = bin;
            peak_power = p;
        }
        total += p;
    }
    // Bin 0 is never searched, so a peak of 0 means none was found.
    if (peak == 0 || !(peak_power > kEpsilon) || !(total > kEpsilon)) return std::nullopt;

    // lo_bin >= 1 and last_bin <= size - 2, so both neighbours exist.
    const double a = power(peak - 1);
    // Fits a parabola through the peak and its neighbours. Powers 1, 4, 3 give 0.5 * (1 - 3) / (1
    // - 8 + 3) = 0.25, a quarter bin towards the stronger side. A nearly flat top keeps delta at
    // 0.
    const double c = power(peak + 1);
    const double denominator = a - 2.0 * peak_power + c;
    double delta = 0.0;
    if (std::abs(denominator) > kEpsilon) {
        delta = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    const double frequency = plan->bin_hz * (static_cast<double>(peak) + delta);
    // The shift of up to half a bin can carry an edge peak out of the band.
    if (frequency < plan->lo_hz || frequency > plan->hi_hz) return std::nullopt;

    const double bins = static_cast<double>(plan->last_bin - plan->lo_bin + 1);
    const double mean = std::max(total / bins, kEpsilon);
    // A peak at the mean scores 0, at 5 times the mean 0.2, and from 21 times on 1.
    const double confidence = std::clamp((peak_power / mean - 1.0) / 20.0, 0.0, 1.0);
    if (config.min_confidence > confidence) return std::nullopt;

    NoteDescription named = describe_frequency(frequency);
    return PitchEstimate{std::move(named.note), frequency, named.cents, confidence, level};
}

NoteDescription describe_frequency(double frequency_hz) {
    const std::int32_t n = to_i32_saturating(std::round(12.0 * std::log2(frequency_hz / 440.0) + 69.0));
    // The remainder of a negative number is negative, so it is shifted into 0..11: -1 becomes 11,
    // a B.
    const std::int32_t pitch_class = ((n % 12) + 12) % 12;
    // Division rounds down for negative numbers too: 69 gives octave 4, -1 gives -2. The 64-bit
    // step keeps the negation of the smallest int32 from overflowing.
    const std::int64_t octave = (n >= 0 ? n / 12 : -((-static_cast<std::int64_t>(n) + 11) / 12)) - 1;
    const double reference = 440.0 * std::pow(2.0, (static_cast<double>(n) - 69.0) / 12.0);
    NoteDescription out;
    out.note = std::string(kNoteNames[static_cast<std::size_t>(pitch_class)]) + std::to_string(octave);
    out.cents = 1200.0 * std::log2(frequency_hz / reference);
    return out;
}

std::optional<TunerReading> TunerReading::from_frequency(float frequency, float confidence) {
    if (!std::isfinite(frequency) || frequency < 45.0f || frequency > 1500.0f) return std::nullopt;
    const float d = std::log2(frequency / 440.0f);
    const float position = 12.0f * d + 69.0f;
    const std::int32_t n = to_i32_saturating(static_cast<double>(std::round(position)));
    if (n < 0 || n > 127) return std::nullopt;

    TunerReading reading;
    reading.note = kNoteNames[static_cast<std::size_t>(n % 12)];
    reading.octave = n / 12 - 1;
    reading.midi = static_cast<std::uint8_t>(n);
    // Distance to the rounded note in hundredths of a semitone: position 69.2 reads as 20 cents
    // above A4.
    reading.cents = std::clamp((position - static_cast<float>(n)) * 100.0f, -50.0f, 50.0f);
    reading.confidence = std::clamp(confidence, 0.0f, 1.0f);
    reading.frequency = frequency;
    return reading;
}

}  // namespace tv::audio
