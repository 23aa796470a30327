#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/pitch/pitch_shifter.hpp"
#include "fx/space/dattorro_reverb.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace tv::engine {

enum class ReverbSpace : std::uint8_t { Room = 0, Plate = 1, Hall = 2, Shimmer = 3 };

// Studio reverb: the plate tank fed with the mono sum, four spaces, freeze,
// mid/side width and a smoothed mix. Shimmer feeds the tank's own output back
// an octave up.
class ReverbModule final : public RackModule {
public:
    explicit ReverbModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;

    // Side gain of the wet signal for a "width" control value.
    static float side_gain(float width_control);

    float side_gain() const { return width_; }
    bool frozen() const { return freeze_; }
    bool shimmer() const { return shimmer_; }
    const fx::DattorroReverb& tank() const { return *tank_; }

private:
    struct Controls {
        BoundControl freeze{ModuleKind::Reverb, "freeze"};
        BoundControl space{ModuleKind::Reverb, "space"};
        BoundControl size{ModuleKind::Reverb, "size"};
        BoundControl damping{ModuleKind::Reverb, "damping"};
        BoundControl predelay{ModuleKind::Reverb, "predelay"};
        BoundControl diffusion{ModuleKind::Reverb, "diffusion"};
        BoundControl density{ModuleKind::Reverb, "density"};
        BoundControl lowcut{ModuleKind::Reverb, "lowcut"};
        BoundControl highcut{ModuleKind::Reverb, "highcut"};
        BoundControl width{ModuleKind::Reverb, "width"};
        BoundControl mix{ModuleKind::Reverb, "mix"};
    };

    Controls controls_;
    static constexpr std::size_t kRun = 256;  // frames per tank run (stack scratch)

    [[gnu::always_inline]] inline void process_body(std::span<float> left, std::span<float> right);
    // The body compiled once per vector instruction set.
    [[gnu::target("avx2,fma")]] void process_avx2(std::span<float> left, std::span<float> right);
    [[gnu::target("sse4.1")]] void process_sse41(std::span<float> left, std::span<float> right);
    void process_scalar(std::span<float> left, std::span<float> right);

    float sample_rate_;
    std::unique_ptr<fx::DattorroReverb> tank_;
    fx::VocoderStretch shifter_;
    fx::VocoderStretch silent_shifter_;  // never run; the state reset returns to
    float last_mid_ = 0.0f;
    float width_ = 1.0f;
    OnePoleSmoother wet_{0.16f, 0.16f, 1.0f};
    bool freeze_ = false;
    bool shimmer_ = false;
};

}  // namespace tv::engine
