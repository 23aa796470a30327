/*
 * Passes the rack's amp controls to the tube amp kernel, gain and master in one call and the tone
 * settings in another. Each bound control already knows its key, so the kind's row is not needed.
 */
#include "engine/modules/amp_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void AmpModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    amp_.set_gain(c.gain.read(values), c.master.read(values));
    fx::TubeAmpTone tone;
    tone.bass = c.bass.read(values);
    tone.mid = c.mid.read(values);
    tone.treble = c.treble.read(values);
    tone.presence = c.presence.read(values);
    tone.depth = c.depth.read(values);
    // Switches are stored as floats and count as on from 0.5 up.
    tone.tight = c.tight.read(values) >= 0.5f;
    tone.bright = c.bright.read(values) >= 0.5f;
    tone.model = c.model.choice(values);
    amp_.set_tone(tone);
}

std::unique_ptr<RackModule> make_amp_module(float sample_rate) { return std::make_unique<AmpModule>(sample_rate); }

}  // namespace tv::engine
