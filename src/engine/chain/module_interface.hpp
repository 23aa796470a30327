#pragma once

#include "engine/catalogue/module_kind_info.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tv::fx {
class Convolver;
}

namespace tv::engine {

enum class ChannelMode : std::uint8_t { Mono = 0, Stereo = 1, Either = 2 };

using ControlValues = std::span<const float, max_module_controls>;
// A loaded cabinet response: shared and immutable once built.
using SharedImpulse = std::shared_ptr<const std::vector<float>>;

// The audio-side object of one module kind. Owned by a prepared chain; every
// operation except construction and set_impulse runs on the chain's thread and
// must not allocate, lock or block.
class RackModule {
public:
    virtual ~RackModule() = default;

    virtual ChannelMode channel_mode() const = 0;
    virtual void set_controls(ControlValues values, const ModuleKindInfo& info) = 0;
    virtual void process_mono(std::span<float> buffer) {}
    virtual void process_stereo(std::span<float> left, std::span<float> right) {}
    virtual void reset() = 0;
    virtual float gain_reduction_db() const { return 0.0f; }
    virtual float gate_amount() const { return 0.0f; }
    virtual float aux_meter() const { return 0.0f; }
    virtual void set_tempo(double bpm) {}
    virtual void sync_transport(bool playing, double position) {}
    virtual void set_impulse(const SharedImpulse& impulse) {}
    // Returns the convolver that was installed before, for freeing off the audio thread.
    virtual std::unique_ptr<fx::Convolver> swap_impulse(std::unique_ptr<fx::Convolver> next);
};

}  // namespace tv::engine
