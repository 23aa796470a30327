/*
 * Hands the rack's control values to the limiter kernel and builds the module.
 */
#include "engine/modules/limiter_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

// The values are matched by position: ceiling, release, punch, style.
void LimiterModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    limiter_.set({c.ceiling.read(values), c.release.read(values), c.punch.read(values), c.style.read(values)});
}

std::unique_ptr<RackModule> make_limiter_module(float sample_rate) {
    return std::make_unique<LimiterModule>(sample_rate);
}

}  // namespace tv::engine
