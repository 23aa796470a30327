/*
 * Connects the delay kernel to the rack: bound controls supply its settings, set_tempo supplies
 * the beat rate, and audio runs through it in place as a stereo pair. Settings and tempo arrive by
 * separate calls, and the kernel holds both along with the delay memory.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/time/classic_delay.hpp"

#include <cstddef>
#include <span>

namespace tv::engine {

using fx::DelayMode;

// Stereo delay: the classic delay kernel driven by the rack controls and the tempo.
class DelayModule final : public RackModule {
public:
    // Re-exported from the kernel so that the two limits cannot drift apart.
    static constexpr float kSlapbackMaxMs = fx::ClassicDelay::kSlapbackMaxMs;

    explicit DelayModule(float sample_rate) : delay_(sample_rate) {}

    // Matches the overrides below: process_stereo is provided here and process_mono is not.
    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override { delay_.process(left, right); }
    void reset() override { delay_.reset(); }
    void set_tempo(double bpm) override { delay_.set_tempo(bpm); }

    // The repeat time the next block heads for, in ms.
    float target_time_ms() const { return delay_.target_time_ms(); }
    // The mode the kernel holds, after the control value has been rounded and clamped to a label.
    DelayMode mode() const { return delay_.mode(); }
    std::size_t line_length() const { return delay_.line_length(); }

private:
    // Each member is tied to its control by the key string, not by its position, so reordering
    // these lines changes nothing.
    struct Controls {
        BoundControl time{ModuleKind::Delay, "time"};
        BoundControl feedback{ModuleKind::Delay, "feedback"};
        BoundControl tone{ModuleKind::Delay, "tone"};
        BoundControl mix{ModuleKind::Delay, "mix"};
        BoundControl sync{ModuleKind::Delay, "sync"};
        BoundControl mode{ModuleKind::Delay, "mode"};
        BoundControl offset{ModuleKind::Delay, "offset"};
        BoundControl width{ModuleKind::Delay, "width"};
        BoundControl lowcut{ModuleKind::Delay, "lowcut"};
        BoundControl highcut{ModuleKind::Delay, "highcut"};
        BoundControl division{ModuleKind::Delay, "division"};
    };

    Controls controls_;
    fx::ClassicDelay delay_;
};

}  // namespace tv::engine
