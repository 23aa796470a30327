/*
 * Adds tanh harmonics of the upper band on top of the dry signal. set turns the controls into a
 * high-pass design, a voice and smoother targets; process filters the input, shapes it at four
 * times the rate, brings it back down, low-passes it and mixes it in. Filters, smoothers and
 * resampler carry their state from one process call to the next.
 */
#include "fx/drive/exciter.hpp"

#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::fx {
namespace {

// Tone 0 lands on tone_base_hz and tone 1 on base plus span, so the first row covers 3000 to 6000
// Hz.
struct Voice {
    float tone_span_hz;
    float tone_base_hz;
    float amount_scale;
};

constexpr std::array<Voice, 3> kVoices{{
    {3000.0f, 3000.0f, 0.85f},
    {3600.0f, 3800.0f, 1.0f},
    {2400.0f, 2200.0f, 0.95f},
}};

constexpr std::size_t kRun = HalfbandRuns<false>::max_run;  // base-rate samples per pass

// NaN fails the comparison, so it is tested separately and becomes the ceiling, 20160 Hz at a rate
// of 48000.
float limit_tone(float hz, float rate) {
    const float ceiling = 0.42f * rate;
    return (hz > ceiling || std::isnan(hz)) ? ceiling : hz;
}

}  // namespace

Exciter::Exciter(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    const double r = sample_rate_;
    // tone_hz_ must describe the filter actually designed, because set measures its 15 Hz
    // threshold from it.
    tone_hz_ = limit_tone(static_cast<float>(cap_frequency(3800.0, r)), sample_rate_);
    tone_.set(highpass_biquad(tone_hz_, r, 0.707));
    output_.set(lowpass_biquad(cap_frequency(11500.0, r), r, 0.707));
    amount_.set_time(0.012f, sample_rate_);
    mix_.set_time(0.012f, sample_rate_);
    amount_.current = amount_.target = 0.3f;
    mix_.current = mix_.target = 0.3f;
}

void Exciter::set(const ExciterSettings& s) {
    const float voice = std::round(s.voice);
    // A NaN voice fails both comparisons and takes the last row too, with asymmetric_ false.
    const Voice& v = kVoices[voice == 0.0f ? 0 : voice == 1.0f ? 1 : 2];
    // Out-of-range values share the last tone row, but the asymmetric shaping and
    // its louder output belong to that voice alone.
    asymmetric_ = voice == 2.0f;
    output_scale_ = asymmetric_ ? 0.55f : 0.5f;

    const float tone = std::clamp(s.tone, 0.0f, 1.0f);
    const float f_max = std::max(0.45f * sample_rate_, 20.0f);
    // Tone 0.58 on the first voice gives 0.58 * 3000 + 3000 = 4740 Hz. A NaN tone passes std::max,
    // but std::min then returns f_max, which limit_tone lowers to 0.42 of the rate.
    const float hz = limit_tone(std::min(f_max, std::max(tone * v.tone_span_hz + v.tone_base_hz, 10.0f)), sample_rate_);
    if (std::abs(hz - tone_hz_) > 15.0f) {
        tone_.set(highpass_biquad(hz, sample_rate_, 0.707));
        tone_hz_ = hz;
    }

    // Amount 0.3 on the first voice targets 0.3 * 0.85 = 0.255, which process turns into a drive
    // of 0.255 * 6 + 1 = 2.53.
    const float amount = std::clamp(std::clamp(s.amount, 0.0f, 1.0f) * v.amount_scale, 0.0f, 1.0f);
    if (std::isfinite(amount)) amount_.target = amount;
    const float mix = std::clamp(s.mix, 0.0f, 1.0f);
    if (std::isfinite(mix)) mix_.target = mix;
}

// Stage by stage over runs of samples: the smoothers, filters and the resampler's memory
// see exactly the inputs they saw sample by sample, and the tanh runs over the whole run.
void Exciter::process(std::span<float> buffer) {
    run_on_simd_level([this, buffer]() __attribute__((always_inline)) {
        const double out_scale = output_scale_;
        const bool asymmetric = asymmetric_;
        // Filters and smoothers run as local copies that must be written back after the last run,
        // or the next call would resume from stale state. The resampler is used in place.
        BiquadDf1<double> tone = tone_;
        BiquadDf1<double> output = output_;
        OnePoleSmoother amount = amount_;
        OnePoleSmoother mix_smoother = mix_;
        alignas(32) std::array<float, kRun> pre;
        alignas(32) std::array<double, kRun> drive;
        alignas(32) std::array<float, kRun> mix;
        alignas(32) std::array<double, 4 * kRun> up;
        alignas(32) std::array<float, 4 * kRun> arg;
        alignas(32) std::array<float, 4 * kRun> shaped;
        alignas(32) std::array<double, kRun> post;
        for (std::size_t start = 0; start < buffer.size(); start += kRun) {
            const std::size_t n = std::min(kRun, buffer.size() - start);
            float* x = buffer.data() + start;
            for (std::size_t i = 0; i < n; ++i) {
                drive[i] = static_cast<double>(amount.next()) * 6.0 + 1.0;
                mix[i] = mix_smoother.next();
                pre[i] = tone.process(x[i]);
            }
            resampler_.up(pre.data(), up.data(), n);
            for (std::size_t i = 0; i < 4 * n; ++i) {
                // Four oversampled values share one base-rate drive: indexes 0 to 3 use drive[0],
                // 4 to 7 use drive[1].
                double v = up[i] * drive[i / 4];
                // The squared term treats the two signs differently: 1 becomes 1.25 and -1 becomes
                // -0.75.
                if (asymmetric) v = v + 0.25 * v * v;
                arg[i] = static_cast<float>(v);
            }
            tanh_run(arg.data(), shaped.data(), 4 * n);
            for (std::size_t i = 0; i < 4 * n; ++i) up[i] = shaped[i] * out_scale;
            resampler_.down(up.data(), post.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const float z = output.process(static_cast<float>(post[i]));
                // The dry sample stays at full level and mix scales just the added band, so a mix
                // of 0 leaves the input as it was, apart from the clamp.
                x[i] = std::clamp(x[i] + mix[i] * z * 0.65f, -1.8f, 1.8f);
            }
        }
        tone_ = tone;
        output_ = output;
        amount_ = amount;
        mix_ = mix_smoother;
    });
}

// The smoother targets are not assigned here, and tone_hz_, asymmetric_ and output_scale_ keep
// what set last gave them.
void Exciter::reset() {
    tone_.clear();
    output_.clear();
    resampler_.reset();
    amount_.reset();
    mix_.reset();
}

}  // namespace tv::fx
