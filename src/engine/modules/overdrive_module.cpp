/*
 * Feeds the drive controls to the overdrive kernel in three groups: gain, clipping symmetry and
 * tone.
 */
#include "engine/modules/overdrive_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void DriveModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    drive_.set_gain(c.drive.read(values), c.level.read(values), c.blend.read(values));
    // Written as a negated comparison so that NaN counts as symmetric, like 0.5 and above.
    drive_.set_symmetric(!(c.clip.read(values) < 0.5f));
    drive_.set_tone(c.tone.read(values), c.tight.read(values), c.circuit.choice(values));
}

std::unique_ptr<RackModule> make_drive_module(float sample_rate) { return std::make_unique<DriveModule>(sample_rate); }

}  // namespace tv::engine
