/*
 * Wraps the graphic equaliser kernel as a mono rack module. Control values become a curve through
 * the bindings, and the kernel filters the buffer in place.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/tone/graphic_eq.hpp"

#include <array>

namespace tv::engine {

// Eight-band graphic equaliser: the graphic EQ kernel driven by the rack controls. Mono.
class EqModule final : public RackModule {
public:
    explicit EqModule(float sample_rate) : eq_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { eq_.process(buffer); }
    void reset() override { eq_.reset(); }

    // Passes on the kernel's reference without copying the filter, so it must not be kept longer
    // than the module.
    const fx::BiquadDf1<double>& band(std::size_t index) const { return eq_.band(index); }
    const fx::BiquadDf1<double>& high_pass() const { return eq_.high_pass(); }

private:
    struct Controls {
        // The order here decides which kernel band each key drives. The entry count must equal
        // eq_band_count: an extra entry is rejected, and a missing one fails to compile because
        // BoundControl has no default constructor.
        std::array<BoundControl, fx::eq_band_count> bands{{
            {ModuleKind::Eq, "b80"},
            {ModuleKind::Eq, "b160"},
            {ModuleKind::Eq, "b320"},
            {ModuleKind::Eq, "b640"},
            {ModuleKind::Eq, "b1k2"},
            {ModuleKind::Eq, "b2k5"},
            {ModuleKind::Eq, "b5k"},
            {ModuleKind::Eq, "b10k"},
        }};
        BoundControl hpf{ModuleKind::Eq, "hpf"};
        BoundControl curve{ModuleKind::Eq, "curve"};
    };

    Controls controls_;
    fx::GraphicEq eq_;
};

}  // namespace tv::engine
