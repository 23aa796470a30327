/*
 * Copies the band gains, high-pass and voicing from a rack row into one curve and gives it to the
 * equaliser kernel whole; also builds the module.
 */
#include "engine/modules/eq_module.hpp"

#include "engine/modules/module_makers.hpp"

namespace tv::engine {

void EqModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    fx::GraphicEqCurve curve;
    // Pairs by index: bands[j] must be the control for the kernel's band j.
    for (std::size_t j = 0; j < fx::eq_band_count; ++j) curve.band_db[j] = c.bands[j].read(values);
    curve.high_pass_hz = c.hpf.read(values);
    curve.voicing = c.curve.read(values);
    eq_.set_curve(curve);
}

std::unique_ptr<RackModule> make_eq_module(float sample_rate) { return std::make_unique<EqModule>(sample_rate); }

}  // namespace tv::engine
