/*
 * Turns a stream of audio samples into a note reading that does not flicker. Pushed samples fill a
 * rolling buffer, and once the analysis interval has passed the whole buffer goes through level
 * gates, a band filter and the FFT pitch estimator. The outcome, a note or none, then reaches the
 * stabilizer, which switches only after two runs in a row agree. A new sample rate discards all of
 * that state.
 */
#include "audio/tuner/tuner.hpp"

#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_df1.hpp"

#include <cmath>
#include <utility>

namespace tv::audio {
namespace {

constexpr std::size_t kMinAnalysedSamples = 1024;
constexpr float kMinRawRms = 0.0025f;
constexpr float kMinFilteredRms = 0.0025f;
constexpr float kMinInBandShare = 0.28f;  // of the raw RMS
constexpr double kHighpassHz = 52.0;
constexpr double kLowpassHz = 1450.0;
constexpr double kSectionQ = 0.707;
constexpr double kLowestNoteHz = 50.0;
constexpr double kHighestNoteHz = 1400.0;

using BandSection = fx::BiquadDf1<float>;

}  // namespace

std::optional<TunerReading> estimate_tuner_reading(std::span<const float> samples,
                                                   std::uint32_t sample_rate) {
    const std::size_t count = samples.size();
    if (count < kMinAnalysedSamples || sample_rate < TunerAnalyzer::kMinSampleRate) return std::nullopt;

    float sum_squares = 0.0f;
    for (float s : samples) sum_squares += s * s;
    const float raw_rms = std::sqrt(sum_squares / static_cast<float>(count));
    if (raw_rms < kMinRawRms) return std::nullopt;

    const double rate = static_cast<double>(static_cast<float>(sample_rate));
    const auto highpass = fx::highpass_biquad(kHighpassHz, rate, kSectionQ);
    const auto lowpass = fx::lowpass_biquad(kLowpassHz, rate, kSectionQ);
    // Running each filter twice steepens both band edges. The sections start fresh on each call
    // because successive blocks overlap.
    BandSection sections[] = {BandSection(highpass), BandSection(highpass), BandSection(lowpass),
                              BandSection(lowpass)};
    std::vector<float> filtered(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A NaN or infinity would stay in the recursive filter state and spoil the rest of the
        // block.
        float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        for (BandSection& section : sections) x = section.process(x);
        filtered[i] = x;
    }

    // The first samples carry the filters' start-up transient.
    const std::size_t settle = std::min<std::size_t>(count / 4, 256);
    // count is at least 1024 here, so settle is 256 and the divisor is at least 768. Only this
    // level check skips those samples; the estimator gets the whole filtered block.
    float filtered_squares = 0.0f;
    for (std::size_t i = settle; i < count; ++i) filtered_squares += filtered[i] * filtered[i];
    const float filtered_rms = std::sqrt(filtered_squares / static_cast<float>(count - settle));
    if (filtered_rms < kMinFilteredRms) return std::nullopt;
    if (filtered_rms < kMinInBandShare * raw_rms) return std::nullopt;

    // The estimator wants two periods of 50 Hz, so at 48000 Hz a block under 1920 samples yields
    // none even though it passed the 1024 gate.
    const auto estimate = estimate_fft_pitch(filtered, sample_rate, kTunerPitchConfig);
    if (!estimate) return std::nullopt;
    if (estimate->frequency_hz < kLowestNoteHz || estimate->frequency_hz > kHighestNoteHz) {
        return std::nullopt;
    }
    return TunerReading::from_frequency(static_cast<float>(estimate->frequency_hz),
                                        static_cast<float>(estimate->confidence));
}

// A missing reading is a candidate just as a note is. While A is held, B, C, B keeps A because
// each new candidate restarts the count, whereas B, B switches to B.
std::optional<TunerReading> TunerStabilizer::update(const std::optional<TunerReading>& reading) {
    const bool matches = held.has_value() == reading.has_value() &&
                         (!reading || held->midi == reading->midi);
    if (matches) {
        // The note is unchanged, but the newer reading replaces the old one and a half-confirmed
        // change is dropped.
        held = reading;
        pending_present = reading.has_value();
        pending_midi = reading ? reading->midi : 0;
        pending_count = 0;
        return held;
    }
    const bool same_candidate =
        pending_present == reading.has_value() && (!reading || pending_midi == reading->midi);
    if (!same_candidate) {
        pending_present = reading.has_value();
        pending_midi = reading ? reading->midi : 0;
        pending_count = 1;
        return held;
    }
    const bool seen_before = pending_count > 0;
    if (pending_count < 255) ++pending_count;
    if (seen_before) {
        held = reading;
        pending_count = 0;
    }
    return held;
}

// last_run_ calls the member now_ because the parameter has been moved from, so now_ must be
// declared before it.
TunerAnalyzer::TunerAnalyzer(Clock now) : now_(std::move(now)), last_run_(now_()) {
    samples_.reserve(kHeldSamples);
}

void TunerAnalyzer::set_sample_rate(std::uint32_t sample_rate) {
    const std::uint32_t rate = sample_rate < kMinSampleRate ? kMinSampleRate : sample_rate;
    if (rate == sample_rate_) return;
    sample_rate_ = rate;
    samples_.clear();
    stabilizer_ = TunerStabilizer{};
    current_.reset();
}

void TunerAnalyzer::push_samples(std::span<const float> samples) {
    // Only the newest kHeldSamples can survive the trim, so copy no more than those.
    if (samples.size() >= kHeldSamples) {
        samples_.assign(samples.end() - kHeldSamples, samples.end());
    } else {
        const std::size_t keep = std::min(samples_.size(), kHeldSamples - samples.size());
        // Erasing before inserting keeps the size within kHeldSamples, so the storage reserved at
        // construction is enough.
        samples_.erase(samples_.begin(), samples_.end() - static_cast<std::ptrdiff_t>(keep));
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }

    const TimePoint now = now_();
    if (now - last_run_ < kAnalysisInterval) return;
    // Taken from the current time, so a late call causes one run and no catch-up.
    last_run_ = now;
    current_ = stabilizer_.update(estimate_tuner_reading(samples_, sample_rate_));
}

}  // namespace tv::audio
