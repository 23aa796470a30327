#pragma once

#include "fx/dynamics/compressor.hpp"

#include <cstddef>
#include <span>

namespace tv::fx {

// The player's settings of the studio compressor, before the circuit shapes them.
struct StudioCompressorSettings {
    float threshold_db = -22.0f;  // -45..-4 (clamped)
    float ratio = 2.6f;           // 1.2..12 (clamped)
    float attack_ms = 14.0f;      // 1..80 (clamped), then scaled by the circuit
    float release_ms = 130.0f;    // 20..500 (clamped), then scaled by the circuit
    float blend = 0.75f;          // 0..1 (clamped); not finite: keeps the blend it had
    float makeup_db = 2.0f;       // -6..18 (clamped)
    float knee_scale = 1.0f;      // times the circuit's knee
    float circuit = 0.0f;         // rounded: 0 opto, 2 FET, anything else VCA
    bool stereo = false;          // the channels' own detectors instead of one
    CompressorParameters detector;
};

// Studio compressor: the compressor core with a circuit choice shaping attack, release
// and knee, a parallel blend and key listen. Mono or stereo.
class StudioCompressor {
public:
    explicit StudioCompressor(float sample_rate);

    void set(const StudioCompressorSettings& settings);
    void process(std::span<float> buffer);
    void process(std::span<float> left, std::span<float> right);
    void reset() { core_.reset(); }
    // The reduction in dB, as a positive number.
    float gain_reduction_db() const { return -core_.gain_reduction_db(); }

    // What the core was last given.
    const CompressorSettings& detector_settings() const { return core_.detector(0).settings(); }
    float blend() const { return blend_; }

private:
    // At most CompressorRun::capacity frames.
    void process_run(float* left, float* right, std::size_t n);

    CompressorCore core_;
    CompressorRun run_{};
    float blend_ = 0.75f;
};

}  // namespace tv::fx
