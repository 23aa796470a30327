#include "engine/modules/exciter_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>

namespace tv::engine {
namespace {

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

constexpr std::array<double, 4> kChainA{0.04063346092419332, 0.3007570559918742, 0.6095243148961881,
                                        0.8492238103920663};
constexpr std::array<double, 4> kChainB{0.15050512902267468, 0.46077450496145034, 0.7385038411188571,
                                        0.9497427837050019};

enum Chain : std::size_t { A1, B1, A2, B2, A3, B3, A4, B4 };

float limit_tone(float hz, float rate) {
    const float ceiling = 0.42f * rate;
    return (hz > ceiling || std::isnan(hz)) ? ceiling : hz;
}

}  // namespace

ExciterModule::ExciterModule(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    const double r = sample_rate_;
    tone_hz_ = limit_tone(static_cast<float>(cap_frequency(3800.0, r)), sample_rate_);
    tone_.set(fx::highpass_biquad(tone_hz_, r, 0.707));
    output_.set(fx::lowpass_biquad(cap_frequency(11500.0, r), r, 0.707));
    amount_.set_time(0.012f, sample_rate_);
    mix_.set_time(0.012f, sample_rate_);
    amount_.current = amount_.target = 0.3f;
    mix_.current = mix_.target = 0.3f;
    for (std::size_t i = 0; i < chains_.size(); ++i) chains_[i].coefficients = i % 2 == 0 ? kChainA : kChainB;
}

void ExciterModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const float voice = std::round(read_control(values, info, "voice"));
    const Voice& v = kVoices[voice == 0.0f ? 0 : voice == 1.0f ? 1 : 2];
    // Out-of-range values share the last tone row, but the asymmetric shaping and
    // its louder output belong to that voice alone.
    asymmetric_ = voice == 2.0f;
    output_scale_ = asymmetric_ ? 0.55f : 0.5f;

    const float tone = std::clamp(read_control(values, info, "tone"), 0.0f, 1.0f);
    const float f_max = std::max(0.45f * sample_rate_, 20.0f);
    const float hz = limit_tone(std::min(f_max, std::max(tone * v.tone_span_hz + v.tone_base_hz, 10.0f)), sample_rate_);
    if (std::abs(hz - tone_hz_) > 15.0f) {
        tone_.set(fx::highpass_biquad(hz, sample_rate_, 0.707));
        tone_hz_ = hz;
    }

    const float amount = std::clamp(std::clamp(read_control(values, info, "amount"), 0.0f, 1.0f) * v.amount_scale, 0.0f, 1.0f);
    if (std::isfinite(amount)) amount_.target = amount;
    const float mix = std::clamp(read_control(values, info, "mix"), 0.0f, 1.0f);
    if (std::isfinite(mix)) mix_.target = mix;
}

void ExciterModule::process_mono(std::span<float> buffer) {
    const double out_scale = output_scale_;
    for (float& x : buffer) {
        const double amount = amount_.next();
        const float mix = mix_.next();
        const double m = tone_.process(x);

        const double a = chains_[A1].process(m);
        const double b = chains_[B1].process(m);
        std::array<double, 4> u{chains_[A2].process(a), chains_[B2].process(a), chains_[A2].process(b),
                                chains_[B2].process(b)};

        const double drive = amount * 6.0 + 1.0;
        for (double& s : u) {
            double v = s * drive;
            if (asymmetric_) v = v + 0.25 * v * v;
            s = std::tanh(v) * out_scale;
        }

        const double h1 = (chains_[A3].process(u[0]) + down_delay_1_) * 0.5;
        down_delay_1_ = chains_[B3].process(u[1]);
        const double h2 = (chains_[A3].process(u[2]) + down_delay_1_) * 0.5;
        down_delay_1_ = chains_[B3].process(u[3]);
        const double y = (chains_[A4].process(h1) + down_delay_2_) * 0.5;
        down_delay_2_ = chains_[B4].process(h2);

        const float z = output_.process(static_cast<float>(y));
        x = std::clamp(x + mix * z * 0.65f, -1.8f, 1.8f);
    }
}

void ExciterModule::reset() {
    tone_.clear();
    output_.clear();
    for (AllpassChain& c : chains_) c.clear();
    down_delay_1_ = 0.0;
    down_delay_2_ = 0.0;
    amount_.reset();
    mix_.reset();
}

std::unique_ptr<RackModule> make_exciter_module(float sample_rate) {
    return std::make_unique<ExciterModule>(sample_rate);
}

}  // namespace tv::engine
