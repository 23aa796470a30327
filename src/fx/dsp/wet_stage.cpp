/*
 * Filters stereo frames and then scales their side signal, with a block path that skips the filter
 * when both cuts are out. Processing raises `running`, which makes later set calls glide instead
 * of jump, and reset lowers it again. The block shortcut must leave the same state as
 * frame-by-frame processing, so the two can be mixed freely.
 */
#include "fx/dsp/wet_stage.hpp"

#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace tv::fx {
namespace {

// Finiteness is tested first because std::max would return a NaN or positive infinity unchanged.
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

// A cut that is faded out and stays so: its step passes the frame through.
bool cut_off(const OnePoleStage& stage) { return stage.fade.target == 0.0 && stage.fade.current == 0.0; }

}  // namespace

void WetStage::process_block(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    // An empty block returns before `running` is raised, so a following set still jumps.
    if (n == 0) return;
    // Stepping a copy shows whether the width still moves without advancing the real smoother.
    ParamSmoother probe = width;
    const double w = probe.next();
    const bool settled = std::bit_cast<std::uint64_t>(w) == std::bit_cast<std::uint64_t>(width.current);
    if (!settled || !cut_off(filter.low_cut) || !cut_off(filter.high_cut)) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto [l, r] = process(left[i], right[i]);
            left[i] = l;
            right[i] = r;
        }
        return;
    }
    // What the frame steps would leave behind.
    running = true;
    for (OnePoleStage* stage : {&filter.low_cut, &filter.high_cut}) {
        stage->state_left = 0.0;
        stage->state_right = 0.0;
        stage->fade.current = 0.0;
        stage->fade.target = 0.0;
    }
    if (w == 1.0) return;
    if (w == 0.0) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto mono = static_cast<float>((static_cast<double>(left[i]) + static_cast<double>(right[i])) * 0.5);
            left[i] = mono;
            right[i] = mono;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double l = left[i];
        const double r = right[i];
        // Only the side changes, so l + r is kept: l = 1, r = 0 at width 2 gives d = 0.5, hence
        // 1.5 and -0.5.
        const double d = (w - 1.0) * ((l - r) * 0.5);
        left[i] = static_cast<float>(l + d);
        right[i] = static_cast<float>(r - d);
    }
}

WetStage::WetStage(float sample_rate)
    : filter(wet_rate(sample_rate)), width(1.0, 12.0, wet_rate(sample_rate)), running(false) {}

void WetStage::set(double low_cut_hz, double high_cut_hz, double width_amount) {
    filter.set_cutoffs(low_cut_hz, high_cut_hz, running);
    // The check precedes the clamp because std::clamp lets NaN through.
    if (std::isfinite(width_amount)) {
        const ValueRange w = wet_stage_ranges.width;
        width.target = std::clamp(width_amount, static_cast<double>(w.min), static_cast<double>(w.max));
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
