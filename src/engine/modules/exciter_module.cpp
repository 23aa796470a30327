/*
 * Feeds four control values to the exciter kernel as one settings object, and builds the module.
 */
#include "engine/modules/exciter_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void ExciterModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    // Filled by position, so the order must follow the kernel's settings; swapped floats would
    // still compile.
    exciter_.set({c.amount.read(values), c.tone.read(values), c.mix.read(values), c.voice.read(values)});
}

std::unique_ptr<RackModule> make_exciter_module(float sample_rate) {
    return std::make_unique<ExciterModule>(sample_rate);
}

}  // namespace tv::engine
