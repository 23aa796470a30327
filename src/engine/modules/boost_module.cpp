/*
 * Reads the four boost controls from each new set of values and hands them to the kernel, gain
 * together with level, so the kernel does the conversions.
 */
#include "engine/modules/boost_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void BoostModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    boost_.set_gain(c.gain.read(values), c.level.read(values));
    boost_.set_tight(c.tight.read(values));
    boost_.set_mid_push(c.mid_push.read(values));
}

std::unique_ptr<RackModule> make_boost_module(float sample_rate) { return std::make_unique<BoostModule>(sample_rate); }

}  // namespace tv::engine
