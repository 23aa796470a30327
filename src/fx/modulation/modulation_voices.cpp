#include "fx/modulation/modulation_voices.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr std::size_t kMinHistory = 6;  // the read clamp needs 2 <= L - 4

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float glide_coeff(float time_s, float rate) {
    const float divisor = time_s * rate;
    if (!(divisor > 1.1920929e-7f)) return 1.0f;
    return 1.0f - std::exp(-1.0f / divisor);
}

// Glides towards zero would otherwise crawl through subnormal values.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// At least 1000 Hz (NaN too); an infinite rate is held at the top of the range.
float engine_rate(float sample_rate) {
    const float fs = sample_rate > 1000.0f ? sample_rate : 1000.0f;
    return std::min(fs, 384000.0f);
}

std::size_t engine_history_length(float fs) {
    return static_cast<std::size_t>(std::ceil(60.0f * fs / 1000.0f) + 8.0f);
}

}  // namespace

void ModulationSettings::sanitize() {
    voices = std::clamp<std::uint64_t>(voices, 1, kMaxVoices);
    rate_hz = std::clamp(finite_or(rate_hz, 0.8f), 0.01f, 16.0f);
    depth = std::clamp(finite_or(depth, 0.5f), 0.0f, 1.0f);
    spread = std::clamp(finite_or(spread, 0.7f), 0.0f, 1.0f);
    mix = std::clamp(finite_or(mix, 0.35f), 0.0f, 1.0f);
    base_delay_ms = std::clamp(finite_or(base_delay_ms, 14.0f), 1.0f, 30.0f);
    excursion_ms = std::clamp(finite_or(excursion_ms, 6.0f), 0.0f, 12.0f);
}

ModulationVoices::ModulationVoices(HistoryTag, std::size_t history_length, float sample_rate, float coeff_rate,
                                   ModulationSettings& settings)
    : history_(std::max(history_length, kMinHistory), 0.0f), sample_rate_(sample_rate) {
    depth_coeff_ = glide_coeff(0.025f, coeff_rate);
    mix_coeff_ = glide_coeff(0.015f, coeff_rate);
    apply_settings_snapped(settings);
}

ModulationVoices::ModulationVoices(ModulationSettings& settings, float sample_rate)
    : ModulationVoices(HistoryTag{}, engine_history_length(engine_rate(sample_rate)), engine_rate(sample_rate),
                       engine_rate(sample_rate), settings) {}

ModulationVoices ModulationVoices::with_history(std::size_t history_length, float sample_rate,
                                                ModulationSettings& settings) {
    // The plan hands in a validated rate; a broken one must not poison the reads.
    const float fs = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 1000.0f;
    return ModulationVoices(HistoryTag{}, history_length, fs, std::fmax(fs, 1.0f), settings);
}

void ModulationVoices::apply_settings(ModulationSettings& settings) {
    settings.sanitize();
    settings_ = settings;
    depth_target_ = settings.depth;
    mix_target_ = settings.mix;
}

void ModulationVoices::apply_settings_snapped(ModulationSettings& settings) {
    apply_settings(settings);
    depth_current_ = depth_target_;
    mix_current_ = mix_target_;
}

void ModulationVoices::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    nonzero_ = 0;
    write_index_ = 0;
    lfo_phase_ = 0.0f;
    if (std::isfinite(depth_target_)) depth_current_ = depth_target_;
    if (std::isfinite(mix_target_)) mix_current_ = mix_target_;
}

void ModulationVoices::process_block(float* samples, std::size_t count) {
    if (count == 0) return;
    const std::size_t length = history_.size();
    const float n = static_cast<float>(settings_.voices);
    const float inc = settings_.rate_hz * kTwoPi / sample_rate_;
    const float voice_step = settings_.spread * kTwoPi / n;
    const float ms_to_samples = sample_rate_ / 1000.0f;
    const float d_max = static_cast<float>(length - 4);
    const float inv_n = 1.0f / n;
    float* h = history_.data();

    for (std::size_t s = 0; s < count; ++s) {
        const float x = samples[s];
        const std::size_t w = write_index_;
        if (h[w] != 0.0f) --nonzero_;
        if (x != 0.0f) ++nonzero_;
        h[w] = x;

        depth_current_ = flush(depth_current_ + (depth_target_ - depth_current_) * depth_coeff_);
        const float swing = settings_.excursion_ms * depth_current_;

        float sum = 0.0f;
        for (std::uint64_t i = 0; i < settings_.voices; ++i) {
            const float fi = static_cast<float>(i);
            const float delay_ms =
                (1.0f + 0.27f * fi) * settings_.base_delay_ms + std::sin(lfo_phase_ + fi * voice_step) * swing;
            float d = delay_ms * ms_to_samples;
            d = std::max(d, 2.0f);
            d = std::min(d, d_max);
            const float whole = std::floor(d);
            const float t = d - whole;
            const std::size_t f = static_cast<std::size_t>(whole);
            const std::size_t base = (w + length - f) % length;
            const float y_new = h[(base + 1) % length];
            const float y0 = h[base];
            const float y1 = h[(base + length - 1) % length];
            const float y2 = h[(base + length - 2) % length];
            const float c1 = 0.5f * y1 - 0.5f * y_new;
            const float c2 = y_new - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
            const float c3 = 1.5f * y0 - 0.5f * y_new - 1.5f * y1 + 0.5f * y2;
            sum += y0 + t * (c1 + t * (c2 + t * c3));
        }

        write_index_ = (w + 1) % length;
        const float wet = sum * inv_n;
        lfo_phase_ = std::fmod(lfo_phase_ + inc, kTwoPi);
        if (lfo_phase_ < 0.0f) lfo_phase_ += kTwoPi;
        mix_current_ = flush(mix_current_ + (mix_target_ - mix_current_) * mix_coeff_);
        samples[s] = wet * mix_current_ + (1.0f - mix_current_) * x;
    }
}

}  // namespace tv::fx
