#include "fx/dsp/wet_stage.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {
namespace {

double wet_rate(float sample_rate) {
    if (!std::isfinite(sample_rate)) return 48000.0;
    return static_cast<double>(std::max(sample_rate, 8000.0f));
}

void settle(OnePoleStage& stage) {
    if (std::isfinite(stage.fade.target)) stage.fade.current = stage.fade.target;
    if (std::isfinite(stage.coefficient.target)) stage.coefficient.current = stage.coefficient.target;
    stage.state_left = 0.0;
    stage.state_right = 0.0;
}

}  // namespace

WetStage::WetStage(float sample_rate)
    : filter(wet_rate(sample_rate)), width(1.0, 12.0, wet_rate(sample_rate)), running(false) {}

void WetStage::set(double low_cut_hz, double high_cut_hz, double width_amount) {
    filter.set_cutoffs(low_cut_hz, high_cut_hz, running);
    if (std::isfinite(width_amount)) {
        width.target = std::clamp(width_amount, 0.0, 2.0);
        if (!running) width.current = width.target;
    }
}

void WetStage::reset() {
    settle(filter.low_cut);
    settle(filter.high_cut);
    if (std::isfinite(width.target)) width.current = width.target;
    running = false;
}

}  // namespace tv::fx
