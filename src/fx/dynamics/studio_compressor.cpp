/*
 * Turns the player's settings into the core's and mixes the compressed signal with the dry one.
 * set() limits the values, lets the chosen circuit shape attack, release and knee, and hands the
 * result to the core. Both process() overloads cut their buffers into runs that fit run_; for each
 * run the core fills in the gains and side signals, which process_run() then applies in place.
 */
#include "fx/dynamics/studio_compressor.hpp"

#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::fx {
namespace {

struct Circuit {
    float attack_multiplier;
    float release_multiplier;
    float knee_base_db;
};

constexpr std::array<Circuit, 3> kCircuits{{
    {1.35f, 1.3f, 8.0f},
    {0.9f, 0.95f, 4.5f},
    {0.45f, 0.65f, 2.5f},
}};

// In force until the first set() call; these are not the defaults of StudioCompressorSettings.
constexpr CompressorSettings kInitialSettings{-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f};

}  // namespace

StudioCompressor::StudioCompressor(float sample_rate) : core_(kInitialSettings, std::max(sample_rate, 8000.0f)) {}

void StudioCompressor::set(const StudioCompressorSettings& in) {
    if (std::isfinite(in.blend)) blend_ = std::clamp(in.blend, 0.0f, 1.0f);

    const float circuit = std::round(in.circuit);
    // Rounding comes first, so 1.5 selects FET and 0.4 opto. NaN equals neither 0 nor 2 and falls
    // to VCA.
    const Circuit& c = kCircuits[circuit == 0.0f ? 0 : circuit == 2.0f ? 2 : 1];

    const StudioCompressorRanges& r = studio_compressor_ranges;
    CompressorSettings s;
    s.threshold_db = std::clamp(in.threshold_db, r.threshold_db.min, r.threshold_db.max);
    s.ratio = std::clamp(in.ratio, r.ratio.min, r.ratio.max);
    // The inner clamp limits the player's value, the outer one the scaled result: 1 ms on FET
    // becomes 0.45 ms and is raised to 0.5.
    s.attack_ms = std::clamp(std::clamp(in.attack_ms, r.attack_ms.min, r.attack_ms.max) * c.attack_multiplier, 0.5f, 120.0f);
    s.release_ms = std::clamp(std::clamp(in.release_ms, r.release_ms.min, r.release_ms.max) * c.release_multiplier, 15.0f, 800.0f);
    s.knee_db = in.knee_scale * c.knee_base_db;
    s.makeup_db = std::clamp(in.makeup_db, r.makeup_db.min, r.makeup_db.max);
    core_.set_controls(s);
    core_.set_parameters(in.detector);
    core_.set_channels(in.stereo ? 1.0f : 0.0f);
}

void StudioCompressor::process_run(float* left, float* right, std::size_t n) {
    CompressorRun& run = run_;
    core_.process_run(left, right, n, run);
    const float blend = blend_;
    const float dry = 1.0f - blend;
    if (!run.listening) {
        // With gain 0.5 and blend 0.75 a sample is scaled by 0.375 + 0.25 = 0.625.
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = left[i] * run.gain_left[i] * blend + left[i] * dry;
            right[i] = right[i] * run.gain_right[i] * blend + right[i] * dry;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float yl = left[i] * run.gain_left[i] * blend + left[i] * dry;
        const float yr = right[i] * run.gain_right[i] * blend + right[i] * dry;
        const float s = run.listen[i];
        // Exact 0 and 1 bypass the crossfade, so the settled ends carry no rounding from it.
        if (s == 0.0f) {
            left[i] = yl;
            right[i] = yr;
        } else if (s == 1.0f) {
            left[i] = run.side_left[i];
            right[i] = run.side_right[i];
        } else {
            left[i] = yl + (run.side_left[i] - yl) * s;
            right[i] = yr + (run.side_right[i] - yr) * s;
        }
    }
}

void StudioCompressor::process(std::span<float> buffer) {
    // Each sample enters as the pair (x, x); the left result is kept.
    std::array<float, CompressorRun::capacity> right;
    for (std::size_t start = 0; start < buffer.size(); start += right.size()) {
        const std::size_t n = std::min(right.size(), buffer.size() - start);
        float* left = buffer.data() + start;
        // The copy must precede process_run(), which overwrites left in place.
        std::copy_n(left, n, right.data());
        process_run(left, right.data(), n);
    }
}

void StudioCompressor::process(std::span<float> left, std::span<float> right) {
    // Frames beyond the shorter channel stay untouched.
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < frames; start += CompressorRun::capacity) {
        const std::size_t n = std::min(CompressorRun::capacity, frames - start);
        process_run(left.data() + start, right.data() + start, n);
    }
}

}  // namespace tv::fx
