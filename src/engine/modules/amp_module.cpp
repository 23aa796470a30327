#include "engine/modules/amp_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void AmpModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const auto read = [&](std::string_view key) { return read_control(values, info, key); };
    amp_.set_gain(read("gain"), read("master"));
    fx::TubeAmpTone tone;
    tone.bass = read("bass");
    tone.mid = read("mid");
    tone.treble = read("treble");
    tone.presence = read("presence");
    tone.depth = read("depth");
    tone.tight = read("tight") >= 0.5f;
    tone.bright = read("bright") >= 0.5f;
    tone.model = read_choice(values, info, "model", fx::kAmpModels.size());
    amp_.set_tone(tone);
}

std::unique_ptr<RackModule> make_amp_module(float sample_rate) { return std::make_unique<AmpModule>(sample_rate); }

}  // namespace tv::engine
