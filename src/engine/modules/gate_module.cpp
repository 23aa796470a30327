/*
 * Feeds six control values to the gate kernel as one settings object, and builds the module.
 */
#include "engine/modules/gate_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void GateModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    // Filled by position: hold comes before release, and mode goes over as a plain float.
    gate_.set({c.threshold.read(values), c.hold.read(values), c.release.read(values), c.range.read(values),
               c.hpf.read(values), c.mode.read(values)});
}

std::unique_ptr<RackModule> make_gate_module(float sample_rate) { return std::make_unique<GateModule>(sample_rate); }

}  // namespace tv::engine
