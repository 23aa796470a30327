/*
 * Declares a stereo module that owns both chorus engines, the player's settings and the buffers
 * needed to feed them the same input. set_controls and set_tempo update the settings and pass them
 * on, and process_stereo then runs both engines over each block.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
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
    // Sets both the size of the dry buffers and the longest run in process_stereo, so the two
    // cannot disagree.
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
    struct Controls {
        BoundControl rate{ModuleKind::Chorus, "rate"};
        BoundControl depth{ModuleKind::Chorus, "depth"};
        BoundControl spread{ModuleKind::Chorus, "spread"};
        BoundControl mix{ModuleKind::Chorus, "mix"};
        BoundControl sync{ModuleKind::Chorus, "sync"};
        BoundControl base{ModuleKind::Chorus, "base"};
        BoundControl excursion{ModuleKind::Chorus, "excursion"};
        BoundControl tap_spread{ModuleKind::Chorus, "tap_spread"};
        BoundControl phase{ModuleKind::Chorus, "phase"};
        BoundControl wave{ModuleKind::Chorus, "wave"};
        BoundControl drift{ModuleKind::Chorus, "drift"};
        BoundControl lowcut{ModuleKind::Chorus, "lowcut"};
        BoundControl highcut{ModuleKind::Chorus, "highcut"};
        BoundControl width{ModuleKind::Chorus, "width"};
        BoundControl wet_gain{ModuleKind::Chorus, "wet_gain"};
        BoundControl engine{ModuleKind::Chorus, "engine"};
        BoundControl cycle{ModuleKind::Chorus, "cycle"};
        BoundControl voices{ModuleKind::Chorus, "voices"};
    };

    Controls controls_;
    // Pushes rate, depth, spread, mix, sync and tempo to the Classic pair, so it must follow any
    // change to them.
    void apply_classic();

    // Must stay declared before the three engines: members are initialised in declaration order,
    // and the constructor passes them this value after raising it to at least 8000 Hz.
    float sample_rate_;
    fx::ModulationVoices left_;
    fx::ModulationVoices right_;
    fx::EngineChorus studio_;
    // This and the next three values remain in force until a finite control value replaces them.
    float rate_hz_ = 0.65f;
    float depth_ = 0.42f;
    float spread_ = 0.78f;
    float mix_ = 0.3f;
    bool sync_ = false;
    // Kept up to date even while sync is off, ready for when it is turned on.
    double tempo_bpm_ = 120.0;
    // Held in the module rather than allocated during processing, which makes each module object
    // about 8 KB larger.
    std::array<float, kMaxBlock> dry_left_{};
    std::array<float, kMaxBlock> dry_right_{};
};

}  // namespace tv::engine
