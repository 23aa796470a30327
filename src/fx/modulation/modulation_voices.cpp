/*
 * Runs one channel of audio through a ring of past samples, read at several delays that swing on a
 * shared LFO, and blends the averaged reads with the input. Settings are sanitised before they are
 * stored; depth and mix get targets that the block code glides to sample by sample, while the
 * other controls are read from the stored settings when a block starts. Each block is cut into
 * short runs: the glides and LFO angles come first, then the sines, then the delays, and last the
 * ring writes, reads and mix. Ring, write position, LFO phase and glide values carry over from
 * block to block.
 */
#include "fx/modulation/modulation_voices.hpp"
#include "fx/dsp/one_pole.hpp"

#include "fx/modulation/lfo_sine.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::fx {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr std::size_t kMinHistory = 6;  // the read clamp needs 2 <= L - 4

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The time is turned into a count of samples first: 0.025 s at 48000 Hz is passed on as 1200.
float glide_coeff(float time_s, float rate) {
    return one_pole_coefficient_float(time_s * rate);
}

// Glides towards zero would otherwise crawl through subnormal values.
float flush(float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f ? 0.0f : v; }

// At least 1000 Hz (NaN too); an infinite rate is held at the top of the range.
float engine_rate(float sample_rate) {
    const float fs = sample_rate > 1000.0f ? sample_rate : 1000.0f;
    return std::min(fs, 384000.0f);
}

// 60 ms plus 8 samples, so 48000 Hz gives 2880 + 8 = 2888 slots.
std::size_t engine_history_length(float fs) {
    return static_cast<std::size_t>(std::ceil(60.0f * fs / 1000.0f) + 8.0f);
}

}  // namespace

void ModulationSettings::sanitize() {
    // At least one voice keeps 1 / n finite, and the upper bound keeps the voice index inside the
    // fixed arrays of process_block.
    voices = std::clamp<std::uint64_t>(voices, 1, kMaxVoices);
    // finite_or has to run first, because std::clamp lets NaN through. It also means that an
    // infinite rate becomes 0.8 Hz and not the upper bound of 16.
    rate_hz = std::clamp(finite_or(rate_hz, 0.8f), 0.01f, 16.0f);
    depth = std::clamp(finite_or(depth, 0.5f), 0.0f, 1.0f);
    spread = std::clamp(finite_or(spread, 0.7f), 0.0f, 1.0f);
    mix = std::clamp(finite_or(mix, 0.35f), 0.0f, 1.0f);
    base_delay_ms = std::clamp(finite_or(base_delay_ms, 14.0f), 1.0f, 30.0f);
    excursion_ms = std::clamp(finite_or(excursion_ms, 6.0f), 0.0f, 12.0f);
}

// The glide coefficients are derived here once and no setter touches them. The snapped apply makes
// the first block start at the requested depth and mix instead of fading up from 0.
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
    // Unlike the engine constructor, this one does not raise a low rate to 1000 Hz; only the rate
    // for the glide coefficients is held at 1 or more. A history length below kMinHistory is
    // raised by the constructor.
    return ModulationVoices(HistoryTag{}, history_length, fs, std::fmax(fs, 1.0f), settings);
}

// Ring and LFO phase are left alone, so playback continues through a change.
void ModulationVoices::apply_settings(ModulationSettings& settings) {
    settings.sanitize();
    settings_ = settings;
    depth_target_ = settings.depth;
    mix_target_ = settings.mix;
}

void ModulationVoices::apply_settings_snapped(ModulationSettings& settings) {
    // This must come first, as it sets the targets that are copied below.
    apply_settings(settings);
    depth_current_ = depth_target_;
    mix_current_ = mix_target_;
}

void ModulationVoices::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    // The count has to be cleared together with the ring: process_block decrements it for each
    // nonzero slot it overwrites.
    nonzero_ = 0;
    write_index_ = 0;
    lfo_phase_ = 0.0f;
    if (std::isfinite(depth_target_)) depth_current_ = depth_target_;
    if (std::isfinite(mix_target_)) mix_current_ = mix_target_;
}

void ModulationVoices::process_block(float* samples, std::size_t count) {
    if (count == 0) return;
    const std::size_t length = history_.size();
    const std::uint64_t voices = settings_.voices;
    const float n = static_cast<float>(voices);
    const float inc = settings_.rate_hz * kTwoPi / sample_rate_;
    // Spread 1 spaces the voices evenly over the LFO cycle and 0 moves them together. With 0.7 and
    // three voices the step is about 1.466 rad, giving offsets of 0, 1.466 and 2.932.
    const float voice_step = settings_.spread * kTwoPi / n;
    const float ms_to_samples = sample_rate_ / 1000.0f;
    // The oldest tap lies two samples beyond the whole delay, so this bound keeps it inside the
    // ring. The subtraction cannot wrap, since the ring has at least kMinHistory slots.
    const float d_max = static_cast<float>(length - 4);
    const float inv_n = 1.0f / n;
    const float excursion = settings_.excursion_ms;
    float* h = history_.data();

    std::array<float, ModulationSettings::kMaxVoices> voice_offset{};
    std::array<float, ModulationSettings::kMaxVoices> voice_base{};
    for (std::uint64_t i = 0; i < voices; ++i) {
        const float fi = static_cast<float>(i);
        voice_offset[i] = fi * voice_step;
        // Later voices sit further back: a base of 14 ms gives 14, 17.78 and 21.56 ms for three
        // voices.
        voice_base[i] = (1.0f + 0.27f * fi) * settings_.base_delay_ms;
    }

    // The state runs in locals: the samples could alias the members.
    float depth = depth_current_;
    float mix = mix_current_;
    float phase = lfo_phase_;
    std::size_t w = write_index_;
    std::size_t nonzero = nonzero_;
    const float depth_target = depth_target_;
    const float depth_coeff = depth_coeff_;
    const float mix_target = mix_target_;
    const float mix_coeff = mix_coeff_;

    // A block of 150 samples is taken as runs of 64, 64 and 22. Per-voice arrays keep a stride of
    // kRun even when the run is shorter.
    constexpr std::size_t kRun = 64;
    std::array<float, kRun> swing;
    std::array<float, kRun> mixes;
    std::array<float, kRun * ModulationSettings::kMaxVoices> angles;
    std::array<float, kRun * ModulationSettings::kMaxVoices> sines;
    std::array<std::int32_t, kRun * ModulationSettings::kMaxVoices> back;
    std::array<float, kRun * ModulationSettings::kMaxVoices> frac;
    std::array<float, kRun> dry;
    std::array<float, kRun> sum;
    std::array<float, kRun> tap_new;
    std::array<float, kRun> tap0;
    std::array<float, kRun> tap1;
    std::array<float, kRun> tap2;
    for (std::size_t start = 0; start < count; start += kRun) {
        const std::size_t run = std::min(kRun, count - start);
        float* out = samples + start;

        // The glides and the LFO first; the sines of the whole run in one go.
        for (std::size_t s = 0; s < run; ++s) {
            depth = flush(depth + (depth_target - depth) * depth_coeff);
            swing[s] = excursion * depth;
            // The angle is taken before the phase advances and is not wrapped: phase plus offset
            // stays below 11 rad, well inside the fast range of sine_run.
            for (std::uint64_t i = 0; i < voices; ++i) angles[i * kRun + s] = phase + voice_offset[i];
            // fmod into [0, 2 pi) without the call where the step lands in [2 pi, 4 pi).
            float next = phase + inc;
            if (!(next >= 0.0f && next < kTwoPi)) {
                // One subtraction covers a step of up to a full cycle. Larger steps occur when the
                // sample rate is below the LFO rate, and those go to fmod.
                next = next >= kTwoPi && next < 2.0f * kTwoPi ? next - kTwoPi : std::fmod(next, kTwoPi);
                if (next < 0.0f) next += kTwoPi;
            }
            phase = next;
            mix = flush(mix + (mix_target - mix) * mix_coeff);
            mixes[s] = mix;
        }
        for (std::uint64_t i = 0; i < voices; ++i) sine_run(angles.data() + i * kRun, sines.data() + i * kRun, run);

        // Each voice's delay over the run: whole samples back and the fraction.
        std::int32_t longest = 0;
        for (std::uint64_t i = 0; i < voices; ++i) {
            const float* sine = sines.data() + i * kRun;
            std::int32_t* whole = back.data() + i * kRun;
            float* t = frac.data() + i * kRun;
            for (std::size_t s = 0; s < run; ++s) {
                // With the default settings voice 0 swings 14 ± 3 ms, which is 528 to 816 samples
                // at 48000 Hz.
                const float delay_ms = voice_base[i] + sine[s] * swing[s];
                float d = delay_ms * ms_to_samples;
                // A short base with a wide excursion can even go negative, such as 1 - 12 = -11
                // ms. Holding the delay at 2 keeps the newer tap at least one sample in the past,
                // so it is already written.
                d = d < 2.0f ? 2.0f : d;
                d = d_max < d ? d_max : d;
                const auto f = static_cast<std::int32_t>(d);  // d >= 2, so this is the floor
                whole[s] = f;
                t[s] = d - static_cast<float>(f);
                longest = std::max(longest, f);
            }
        }

        // The first sample of the run reaches back longest + 2 slots, while the last write of the
        // run replaces the sample length - (run - 1) slots before the first. The test keeps these
        // apart: with 2888 slots and a run of 64, longest may be at most 2822.
        if (static_cast<std::size_t>(longest) + run + 1 < length) {
            // No read of the run reaches a slot that a later sample of the run writes, so the
            // run goes into the ring first and every voice reads it in one pass.
            const std::size_t first = w;
            for (std::size_t s = 0; s < run; ++s) {
                const float x = out[s];
                dry[s] = x;
                // The slot's old value leaves the count before the new one enters, so nonzero
                // stays equal to the number of nonzero slots in the ring.
                if (h[w] != 0.0f) --nonzero;
                if (x != 0.0f) ++nonzero;
                h[w] = x;
                w = w + 1 == length ? 0 : w + 1;
            }
            for (std::size_t s = 0; s < run; ++s) sum[s] = 0.0f;
            for (std::uint64_t i = 0; i < voices; ++i) {
                const std::int32_t* whole = back.data() + i * kRun;
                const float* t = frac.data() + i * kRun;
                std::size_t at = first;
                for (std::size_t s = 0; s < run; ++s) {
                    // Adding length before subtracting keeps the unsigned index from wrapping
                    // below zero. Slot 5 with a delay of 672 in a ring of 2888 gives 2221; slot
                    // 1000 gives 3216, folded back to 328.
                    std::size_t base = at + length - static_cast<std::size_t>(whole[s]);
                    if (base >= length) base -= length;
                    const std::size_t newer = base + 1 == length ? 0 : base + 1;
                    const std::size_t older = base == 0 ? length - 1 : base - 1;
                    const std::size_t oldest = older == 0 ? length - 1 : older - 1;
                    tap_new[s] = h[newer];
                    tap0[s] = h[base];
                    tap1[s] = h[older];
                    tap2[s] = h[oldest];
                    at = at + 1 == length ? 0 : at + 1;
                }
                for (std::size_t s = 0; s < run; ++s) {
                    const float y_new = tap_new[s];
                    const float y0 = tap0[s];
                    const float y1 = tap1[s];
                    const float y2 = tap2[s];
                    // Catmull-Rom cubic running back in time from y0 at t = 0 to y1 at t = 1. Taps
                    // of 0, 1, 2, 3 from newest to oldest with t = 0.25 give c1 = 1, c2 = c3 = 0
                    // and so 1.25.
                    const float c1 = 0.5f * y1 - 0.5f * y_new;
                    const float c2 = y_new - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
                    const float c3 = 1.5f * y0 - 0.5f * y_new - 1.5f * y1 + 0.5f * y2;
                    sum[s] += y0 + t[s] * (c1 + t[s] * (c2 + t[s] * c3));
                }
            }
            for (std::size_t s = 0; s < run; ++s) {
                // Averaging keeps the wet level from growing with the number of voices.
                const float wet = sum[s] * inv_n;
                const float m = mixes[s];
                out[s] = wet * m + (1.0f - m) * dry[s];
            }
            continue;
        }

        // Some read may reach a slot that this run will overwrite, so writing and reading
        // alternate per sample and each old value is read before it is replaced. The interpolation
        // must stay the same as in the path above, or the sound would change when a run switches
        // paths.
        for (std::size_t s = 0; s < run; ++s) {
            const float x = out[s];
            if (h[w] != 0.0f) --nonzero;
            if (x != 0.0f) ++nonzero;
            h[w] = x;

            float sum_s = 0.0f;
            for (std::uint64_t i = 0; i < voices; ++i) {
                const float t = frac[i * kRun + s];
                // The delay lies in 2..length - 4, so one step back into the ring suffices.
                std::size_t base = w + length - static_cast<std::size_t>(back[i * kRun + s]);
                if (base >= length) base -= length;
                const std::size_t newer = base + 1 == length ? 0 : base + 1;
                const std::size_t older = base == 0 ? length - 1 : base - 1;
                const std::size_t oldest = older == 0 ? length - 1 : older - 1;
                const float y_new = h[newer];
                const float y0 = h[base];
                const float y1 = h[older];
                const float y2 = h[oldest];
                const float c1 = 0.5f * y1 - 0.5f * y_new;
                const float c2 = y_new - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
                const float c3 = 1.5f * y0 - 0.5f * y_new - 1.5f * y1 + 0.5f * y2;
                sum_s += y0 + t * (c1 + t * (c2 + t * c3));
            }

            w = w + 1 == length ? 0 : w + 1;
            const float wet = sum_s * inv_n;
            const float m = mixes[s];
            out[s] = wet * m + (1.0f - m) * x;
        }
    }

    depth_current_ = depth;
    mix_current_ = mix;
    lfo_phase_ = phase;
    write_index_ = w;
    nonzero_ = nonzero;
}

}  // namespace tv::fx
