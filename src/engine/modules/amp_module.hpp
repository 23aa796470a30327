#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/drive/tube_amp.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::engine {

// Tube amp head: the tube amp kernel driven by the rack controls (model, gain, tone
// stack, presence, depth, master, tight and bright). Mono.
class AmpModule final : public RackModule {
public:
    explicit AmpModule(float sample_rate) : amp_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { amp_.process(buffer); }
    void reset() override { amp_.reset(); }
    // The drive meter, 0..1.
    float aux_meter() const override { return amp_.drive_meter(); }

    std::size_t model_index() const { return amp_.model_index(); }
    unsigned stage_count() const { return amp_.stage_count(); }
    // How many times the filters were designed; moving only the level leaves it alone.
    std::uint64_t filter_designs() const { return amp_.filter_designs(); }

private:
    struct Controls {
        BoundControl gain{ModuleKind::Amp, "gain"};
        BoundControl bass{ModuleKind::Amp, "bass"};
        BoundControl mid{ModuleKind::Amp, "mid"};
        BoundControl treble{ModuleKind::Amp, "treble"};
        BoundControl presence{ModuleKind::Amp, "presence"};
        BoundControl depth{ModuleKind::Amp, "depth"};
        BoundControl master{ModuleKind::Amp, "master"};
        BoundControl tight{ModuleKind::Amp, "tight"};
        BoundControl bright{ModuleKind::Amp, "bright"};
        BoundControl model{ModuleKind::Amp, "model"};
    };

    Controls controls_;
    fx::TubeAmp amp_;
};

}  // namespace tv::engine
