#include "engine/modules/module_makers.hpp"
#include "engine/modules/placeholder_module.hpp"

// Stand-ins until these kinds are built; each maker moves to its own module file.
namespace tv::engine {

std::unique_ptr<RackModule> make_pitch_module(float sample_rate) { return make_placeholder_module(ModuleKind::Pitch, sample_rate); }
std::unique_ptr<RackModule> make_drive_module(float sample_rate) { return make_placeholder_module(ModuleKind::Drive, sample_rate); }
std::unique_ptr<RackModule> make_amp_module(float sample_rate) { return make_placeholder_module(ModuleKind::Amp, sample_rate); }
std::unique_ptr<RackModule> make_capture_module(float sample_rate) { return make_placeholder_module(ModuleKind::Capture, sample_rate); }

}  // namespace tv::engine
