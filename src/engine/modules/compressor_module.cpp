/*
 * Gathers one rack row of control values into a complete settings struct and hands it to the
 * compressor kernel in a single call; a factory builds the module behind the rack's interface.
 * Nothing is searched by key here, because each binding found its slot when the module was built.
 */
#include "engine/modules/compressor_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

// The kind info goes unnamed since the bindings already hold their descriptors.
void CompressorModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    fx::StudioCompressorSettings s;
    s.threshold_db = c.threshold.read(values);
    s.ratio = c.ratio.read(values);
    s.attack_ms = c.attack.read(values);
    s.release_ms = c.release.read(values);
    s.blend = c.blend.read(values);
    s.makeup_db = c.makeup.read(values);
    s.knee_scale = c.knee_scale.read(values);
    s.circuit = c.circuit.read(values);
    // Switches arrive as floats and split at 0.5: 0.49 gives mono, 0.5 gives stereo, and NaN
    // compares false.
    s.stereo = c.channels.read(values) >= 0.5f;
    s.detector.key_hp = c.key_hp.read(values);
    s.detector.key_lp = c.key_lp.read(values);
    s.detector.rms_time = c.rms_time.read(values);
    s.detector.rms_mix = c.rms_mix.read(values);
    s.detector.range = c.range.read(values);
    s.detector.hold = c.hold.read(values);
    s.detector.program = c.program.read(values);
    s.detector.stereo_link = c.stereo_link.read(values);
    s.detector.listen = c.listen.read(values) >= 0.5f;
    compressor_.set(s);
}

std::unique_ptr<RackModule> make_compressor_module(float sample_rate) {
    return std::make_unique<CompressorModule>(sample_rate);
}

}  // namespace tv::engine
