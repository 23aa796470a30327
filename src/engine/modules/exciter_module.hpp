#pragma once

#include "engine/rack_module.hpp"

#include <array>

namespace tv::engine {

// First-order allpass chain of four sections in f64, the building block of the
// exciter's polyphase half-band resamplers.
struct AllpassChain {
    std::array<double, 4> coefficients{};
    std::array<double, 4> prev_in{};
    std::array<double, 4> prev_out{};

    double process(double u) {
        for (std::size_t s = 0; s < 4; ++s) {
            const double y = coefficients[s] * (u - prev_out[s]) + prev_in[s];
            prev_in[s] = u;
            prev_out[s] = y;
            u = y;
        }
        return u;
    }
    void clear() {
        prev_in.fill(0.0);
        prev_out.fill(0.0);
    }
};

// Air exciter: tanh harmonics of the upper band, shaped at four times the rate.
class ExciterModule final : public RackModule {
public:
    explicit ExciterModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    float tone_hz() const { return tone_hz_; }

private:
    ModuleBiquad tone_;
    ModuleBiquad output_;
    float tone_hz_;
    float sample_rate_;
    OnePoleSmoother amount_;
    OnePoleSmoother mix_;
    bool asymmetric_ = false;
    float output_scale_ = 0.5f;
    // Up-sampling stages 1 and 2, down-sampling stages 3 and 4; A then B per stage.
    std::array<AllpassChain, 8> chains_;
    double down_delay_1_ = 0.0;
    double down_delay_2_ = 0.0;
};

}  // namespace tv::engine
