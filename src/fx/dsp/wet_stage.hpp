#pragma once

#include <array>
#include <span>

#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/sidechain_filter.hpp"

namespace tv::fx {

// Output stage of the time-based effects: low/high cut, then a smoothed stereo width
// (0 mono, 1 unchanged, 2 double side). Changes jump until the first processed frame.
struct WetStage {
    SidechainFilter filter;
    ParamSmoother width;
    bool running = false;

    WetStage() : WetStage(48000.0f) {}
    // A non-finite rate runs at 48000 Hz; rates below 8000 Hz run at 8000 Hz.
    explicit WetStage(float sample_rate);

    // A non-finite width leaves the width alone; others are clamped to 0..2.
    void set(double low_cut_hz, double high_cut_hz, double width_amount);

    std::array<float, 2> process(float left, float right) {
        running = true;
        const auto [l, r] = filter.process({static_cast<double>(left), static_cast<double>(right)});
        const double w = width.next();
        if (w == 1.0) return {static_cast<float>(l), static_cast<float>(r)};
        if (w == 0.0) {
            const auto mono = static_cast<float>((l + r) * 0.5);
            return {mono, mono};
        }
        const double s = (l - r) * 0.5;
        const double d = (w - 1.0) * s;
        return {static_cast<float>(l + d), static_cast<float>(r - d)};
    }

    // process() over a run of frames in place; a settled run with both cuts off takes
    // the width alone.
    void process_block(std::span<float> left, std::span<float> right);

    // Settles every glide and clears the filter; the next set jumps again.
    void reset();
};

}  // namespace tv::fx
