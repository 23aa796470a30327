#pragma once

#include "engine/rack_module.hpp"
#include "fx/modulation/chorus.hpp"
#include "fx/modulation/modulation_voices.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace tv::engine {

// Dimension chorus: a Classic engine of one multi-voice delay per channel and
// the Studio stereo chorus, crossfaded when the player switches between them.
class ChorusModule final : public RackModule {
public:
    static constexpr std::size_t kMaxBlock = 1024;

    explicit ChorusModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override;

    const fx::ModulationVoices& classic_left() const { return left_; }
    const fx::ModulationVoices& classic_right() const { return right_; }
    const fx::EngineChorus& studio() const { return studio_; }
    double tempo_bpm() const { return tempo_bpm_; }

private:
    void apply_classic();

    float sample_rate_;
    fx::ModulationVoices left_;
    fx::ModulationVoices right_;
    fx::EngineChorus studio_;
    float rate_hz_ = 0.65f;
    float depth_ = 0.42f;
    float spread_ = 0.78f;
    float mix_ = 0.3f;
    bool sync_ = false;
    double tempo_bpm_ = 120.0;
    std::array<float, kMaxBlock> dry_left_{};
    std::array<float, kMaxBlock> dry_right_{};
};

}  // namespace tv::engine
