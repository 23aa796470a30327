/*
 * Hands the four pitch controls to the drop pitch kernel and builds the module.
 */
#include "engine/modules/pitch_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

// The mode's choice index is cast straight to PitchMode, so the choices must follow the enum's
// values.
void PitchModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    pitch_.set({c.semitones.read(values), c.detune.read(values), c.mix.read(values),
                static_cast<PitchMode>(c.mode.choice(values))});
}

std::unique_ptr<RackModule> make_pitch_module(float sample_rate) { return std::make_unique<PitchModule>(sample_rate); }

}  // namespace tv::engine
