#pragma once

#include "engine/rack_module.hpp"
#include "fx/dynamics/compressor.hpp"

namespace tv::engine {

// Studio compressor: the compressor core driven by the rack controls, with a
// circuit choice shaping attack, release and knee, parallel blend and key listen.
class CompressorModule final : public RackModule {
public:
    explicit CompressorModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Either; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override { core_.reset(); }
    float gain_reduction_db() const override { return -core_.gain_reduction_db(); }

    // What the core was last given.
    const fx::CompressorSettings& detector_settings() const { return core_.detector(0).settings(); }
    float blend() const { return blend_; }

private:
    // At most fx::CompressorRun::capacity frames.
    void process_run(float* left, float* right, std::size_t n);

    fx::CompressorCore core_;
    fx::CompressorRun run_{};
    float blend_ = 0.75f;
};

}  // namespace tv::engine
