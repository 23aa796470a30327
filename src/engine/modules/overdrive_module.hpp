#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/drive/overdrive.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::engine {

// Overdrive stompbox: the overdrive kernel driven by the rack controls. Mono.
class DriveModule final : public RackModule {
public:
    explicit DriveModule(float sample_rate) : drive_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { drive_.process(buffer); }
    void reset() override { drive_.reset(); }

    std::size_t circuit_index() const { return drive_.circuit_index(); }
    // How many times the filters were designed; moving only the level leaves it alone.
    std::uint64_t filter_designs() const { return drive_.filter_designs(); }

private:
    struct Controls {
        BoundControl drive{ModuleKind::Drive, "drive"};
        BoundControl tone{ModuleKind::Drive, "tone"};
        BoundControl level{ModuleKind::Drive, "level"};
        BoundControl tight{ModuleKind::Drive, "tight"};
        BoundControl blend{ModuleKind::Drive, "blend"};
        BoundControl clip{ModuleKind::Drive, "clip"};
        BoundControl circuit{ModuleKind::Drive, "circuit"};
    };

    Controls controls_;
    fx::Overdrive drive_;
};

}  // namespace tv::engine
