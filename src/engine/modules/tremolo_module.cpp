/*
 * Feeds the rack's control values to the amp tremolo kernel and builds the module.
 */
#include "engine/modules/tremolo_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void TremoloModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    // Stereo acts as a switch: 0.5 or more is on.
    tremolo_.set({c.rate.read(values), c.depth.read(values), c.stereo.read(values) >= 0.5f, c.shape.read(values)});
}

std::unique_ptr<RackModule> make_tremolo_module(float sample_rate) {
    return std::make_unique<TremoloModule>(sample_rate);
}

}  // namespace tv::engine
