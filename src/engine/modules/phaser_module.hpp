/*
 * Holds the phaser's two engines, their shared control bindings and the state of the crossfade
 * between them. The stage, rate, feedback and LFO accessors report the classic engine even while
 * the Studio engine is heard.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/graph/single_effect.hpp"
#include "fx/modulation/classic_phaser.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace tv::engine {

// Analog phaser. Classic engine: the classic phaser kernel. Studio engine: the stereo
// phaser graph node. Switching engines crossfades over 24 ms.
class PhaserModule final : public RackModule {
public:
    static constexpr std::size_t kMaxStages = fx::ClassicPhaser::kMaxStages;

    explicit PhaserModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override;

    std::size_t stage_count() const { return classic_.stage_count(); }
    float rate_hz() const { return classic_.rate_hz(); }
    // Has no polarity applied, as the sign flip goes only into the Studio values.
    float feedback() const { return classic_.feedback(); }
    double lfo_phase() const { return classic_.lfo_phase(); }
    double tempo_bpm() const { return tempo_bpm_; }
    // 0 is Classic alone, 1 is Studio alone, and values between are a crossfade under way.
    float engine_fade() const { return fade_; }
    // The values last pushed into the Studio node, in its parameter order.
    const std::array<float, 16>& studio_controls() const { return studio_.controls; }

private:
    struct Controls {
        BoundControl rate{ModuleKind::Phaser, "rate"};
        BoundControl depth{ModuleKind::Phaser, "depth"};
        BoundControl feedback{ModuleKind::Phaser, "feedback"};
        BoundControl mix{ModuleKind::Phaser, "mix"};
        BoundControl stages{ModuleKind::Phaser, "stages"};
        // 0.5 and above selects Studio; anything lower, or NaN, selects Classic.
        BoundControl engine{ModuleKind::Phaser, "engine"};
        // The controls from here on reach the Studio engine only.
        BoundControl center{ModuleKind::Phaser, "center"};
        BoundControl spread{ModuleKind::Phaser, "spread"};
        BoundControl cycle{ModuleKind::Phaser, "cycle"};
        BoundControl wave{ModuleKind::Phaser, "wave"};
        BoundControl touch{ModuleKind::Phaser, "touch"};
        BoundControl recovery{ModuleKind::Phaser, "recovery"};
        BoundControl phase{ModuleKind::Phaser, "phase"};
        BoundControl offset{ModuleKind::Phaser, "offset"};
        BoundControl polarity{ModuleKind::Phaser, "polarity"};
        BoundControl damping{ModuleKind::Phaser, "damping"};
        BoundControl bass{ModuleKind::Phaser, "bass"};
        BoundControl trim{ModuleKind::Phaser, "trim"};
    };

    Controls controls_;
    fx::ClassicPhaser classic_;
    // Changed only by a valid set_tempo; reset leaves it alone.
    double tempo_bpm_ = 120.0;
    fx::SingleEffectGraph<16> studio_;
    float fade_ = 0.0f;
    // Set to exactly 0 or 1, so the fade can settle only at one engine or the other.
    float fade_target_ = 0.0f;
    // Change of the fade per frame, fixed at construction from the sample rate.
    float fade_step_;
    // True once a frame has been processed since construction or the last reset; while false,
    // set_controls jumps the fade instead of letting it glide.
    bool processed_ = false;
};

}  // namespace tv::engine
