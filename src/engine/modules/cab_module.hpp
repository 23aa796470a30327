#pragma once

#include "engine/modules/cabinet_impulse.hpp"
#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/cabinet/convolver.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tv::engine {

// Speaker cabinet: convolution with a built-in or a loaded response, then low
// cut, high cut, thump and air sections, a wet/dry mix and a level.
class CabModule final : public RackModule {
public:
    // Model index that selects the loaded response (built-in model 0 while none is loaded).
    static constexpr std::size_t custom_model = 7;

    CabModule(std::size_t max_block, float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;
    void set_impulse(const SharedImpulse& impulse) override;
    std::unique_ptr<fx::Convolver> swap_impulse(std::unique_ptr<fx::Convolver> next) override;

    std::size_t model() const { return model_; }
    bool has_custom_impulse() const { return custom_ != nullptr; }

private:
    struct Controls {
        BoundControl model{ModuleKind::Cab, "model"};
        BoundControl mix{ModuleKind::Cab, "mix"};
        BoundControl level{ModuleKind::Cab, "level"};
        BoundControl low_cut{ModuleKind::Cab, "low_cut"};
        BoundControl high_cut{ModuleKind::Cab, "high_cut"};
        BoundControl resonance{ModuleKind::Cab, "resonance"};
        BoundControl air{ModuleKind::Cab, "air"};
    };

    Controls controls_;
    fx::Convolver& active_convolver();

    std::vector<fx::Convolver> builtin_;
    std::unique_ptr<fx::Convolver> custom_;
    std::vector<float> scratch_;
    std::size_t model_ = 0;
    fx::BiquadDf1<double> low_cut_;
    fx::BiquadDf1<double> high_cut_;
    fx::BiquadDf1<double> thump_;
    fx::BiquadDf1<double> air_;
    float last_low_cut_hz_ = 72.0f;
    float last_high_cut_hz_ = 6600.0f;
    float last_thump_db_ = 1.0f;
    float last_air_db_ = 1.0f;
    float sample_rate_;
    OnePoleSmoother mix_;
    OnePoleSmoother level_;
};

}  // namespace tv::engine
