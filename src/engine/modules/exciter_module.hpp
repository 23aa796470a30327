#pragma once

#include "fx/drive/drive_runs.hpp"
#include "engine/rack_module.hpp"

#include <array>

namespace tv::engine {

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
    fx::BiquadDf1<double> tone_;
    fx::BiquadDf1<double> output_;
    float tone_hz_;
    float sample_rate_;
    OnePoleSmoother amount_;
    OnePoleSmoother mix_;
    bool asymmetric_ = false;
    float output_scale_ = 0.5f;
    fx::HalfbandRuns<false> resampler_;
};

}  // namespace tv::engine
