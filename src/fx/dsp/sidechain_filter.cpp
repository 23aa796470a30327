/*
 * Turns two cut-off requests into smoother targets for a high-pass and a low-pass one-pole stage.
 * Both begin with fade and coefficient at zero. Each set_cutoffs call then passes through
 * set_stage, which moves only the targets while running and otherwise jumps straight to them.
 */
#include "fx/dsp/sidechain_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

constexpr double kGlideMs = 12.0;

void set_stage(OnePoleStage& stage, double cutoff_hz, double sample_rate, bool running) {
    const bool on = cutoff_hz > 0.0 && std::isfinite(cutoff_hz);
    if (on) {
        // Owners build at 8000 Hz or more; a broken rate leaves a non-finite G, which is ignored.
        const double upper = 0.45 * sample_rate;
        const double fc = std::min(std::max(cutoff_hz, 10.0), upper);
        const double g = std::tan(std::numbers::pi * fc / sample_rate);
        // At the 0.45 ceiling g is tan(0.45 pi), about 6.31, so the gain stays below about 0.864.
        const double gain = g / (1.0 + g);
        if (std::isfinite(gain)) stage.coefficient.target = gain;
        stage.fade.target = 1.0;
    } else {
        // The coefficient target is left alone, so the stage fades out at its last cut-off.
        stage.fade.target = 0.0;
    }
    if (!running) {
        stage.fade.current = stage.fade.target;
        if (std::isfinite(stage.coefficient.target)) stage.coefficient.current = stage.coefficient.target;
        // Old filter memory would otherwise leak into the next start.
        stage.state_left = 0.0;
        stage.state_right = 0.0;
    }
}

OnePoleStage bypassed_stage(double sample_rate) {
    OnePoleStage s;
    s.coefficient = ParamSmoother(0.0, kGlideMs, sample_rate);
    s.fade = ParamSmoother(0.0, kGlideMs, sample_rate);
    return s;
}

}  // namespace

SidechainFilter::SidechainFilter(double rate)
    : low_cut(bypassed_stage(rate)), high_cut(bypassed_stage(rate)), sample_rate(rate) {}

void SidechainFilter::set_cutoffs(double low_cut_hz, double high_cut_hz, bool running) {
    set_stage(low_cut, low_cut_hz, sample_rate, running);
    set_stage(high_cut, high_cut_hz, sample_rate, running);
}

}  // namespace tv::fx
