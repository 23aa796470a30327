#pragma once

#include "fx/dynamics/limiter.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "fx/dynamics/peak_limiter_stage.hpp"
#include "fx/dynamics/true_peak_interpolator.hpp"
#include "fx/dsp/one_pole.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tv::fx {

struct PeakGuardReport {
    std::uint32_t has_true_peak = 0;  // 1 when true_peak is valid (true-peak mode)
    float true_peak = 0.0f;           // highest interpolated output sample of the block, linear
    float min_gain = 1.0f;            // lowest gain the guard applied in the block, linear
};

// Output level glide owned by the guard and stepped by the engine per frame.
using PeakGuardLevel = OnePoleSmoother;

// Lookahead of true-peak mode, in ms, as the master panel shows it.
float peak_guard_lookahead_ms(float sample_rate);

// Protects the rack's output: a zero-latency sample-peak limiter in live mode, or
// the lookahead true-peak limiter behind a 384-frame delay in true-peak mode. In
// true-peak mode the delay keeps running while the guard is off or bypassed, so
// the chain's latency does not jump.
class PeakGuard {
public:
    static constexpr std::size_t lookahead_frames = LimiterState::latency_frames;

    explicit PeakGuard(float sample_rate);

    void configure(bool enabled, PeakGuardSettings settings, float level);
    void reset();
    // Processes min(left.size(), right.size()) frames in place.
    PeakGuardReport process_block(std::span<float> left, std::span<float> right, bool bypass);

    std::size_t latency_frames() const { return settings_.mode == PeakGuardMode::TruePeak ? lookahead_frames : 0; }
    const PeakGuardSettings& settings() const { return settings_; }
    bool enabled() const { return enabled_; }
    PeakGuardLevel& level() { return level_; }
    const PeakGuardLevel& level() const { return level_; }
    const PeakLimiterStage& stage() const { return stage_; }

private:
    struct DelayEntry {
        float left = 0.0f;
        float right = 0.0f;
        std::uint8_t limited = 0;
    };
    struct Lookahead {
        std::array<DelayEntry, lookahead_frames> delay{};
        std::size_t index = 0;
        LimiterState limiter;
        TruePeakInterpolator meter_left;
        TruePeakInterpolator meter_right;

        explicit Lookahead(float sample_rate);
        void clear();
    };

    void process_true_peak(std::span<float> left, std::span<float> right, bool limited, PeakGuardReport& report);
    static LimiterSettings limiter_settings(const PeakGuardSettings& s);

    PeakLimiterStage stage_;
    PeakGuardLevel level_{1.0f, 1.0f, 1.0f};
    std::unique_ptr<Lookahead> lookahead_;
    PeakGuardSettings settings_;
    bool enabled_ = true;
};

}  // namespace tv::fx
