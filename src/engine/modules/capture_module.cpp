/*
 * Passes the capture controls to the kernel in two groups, gain with level and mix, then tone with
 * circuit, and provides the factory for the module.
 */
#include "engine/modules/capture_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void CaptureModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    capture_.set_gain(c.gain.read(values), c.level.read(values), c.mix.read(values));
    capture_.set_tone(c.tone.read(values), c.circuit.read(values));
}

std::unique_ptr<RackModule> make_capture_module(float sample_rate) {
    return std::make_unique<CaptureModule>(sample_rate);
}

}  // namespace tv::engine
