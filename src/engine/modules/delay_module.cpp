/*
 * Turns a rack row into one settings struct for the delay kernel, applied in a single call, and
 * provides the factory for the module. Tempo is not part of these settings and reaches the kernel
 * separately.
 */
#include "engine/modules/delay_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void DelayModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    fx::ClassicDelaySettings s;
    s.time_ms = c.time.read(values);
    s.feedback = c.feedback.read(values);
    s.tone_hz = c.tone.read(values);
    s.mix = c.mix.read(values);
    s.sync = c.sync.read(values) >= 0.5f;
    s.division = c.division.read(values);
    // The label index is cast straight to the enum, so the catalogue's label order must match the
    // numeric values of DelayMode.
    s.mode = static_cast<DelayMode>(c.mode.choice(values));
    s.offset_ms = c.offset.read(values);
    s.low_cut_hz = c.lowcut.read(values);
    s.high_cut_hz = c.highcut.read(values);
    s.width = c.width.read(values);
    delay_.set(s);
}

std::unique_ptr<RackModule> make_delay_module(float sample_rate) {
    return std::make_unique<DelayModule>(sample_rate);
}

}  // namespace tv::engine
