#pragma once

#include "fx/dynamics/compressor.hpp"
#include "fx/dynamics/peak_limiter_stage.hpp"

#include <optional>
#include <utility>

namespace tv::fx {

struct OutputDynamicsSettings {
    bool compressor_on = false;
    CompressorSettings compressor;
    float ceiling = 0.95f;  // linear
    float release_ms = 60.0f;
};

// Kernel of the graph's dynamics node: an optional compressor (peak level, no
// range, hold or program release) followed by the sample-peak limiter stage.
class OutputDynamics {
public:
    OutputDynamics(const OutputDynamicsSettings& settings, float sample_rate);

    void apply(const OutputDynamicsSettings& settings);
    std::pair<float, float> process_frame(float left, float right);

    bool has_compressor() const { return detector_.has_value(); }
    const PeakLimiterStage& stage() const { return stage_; }

private:
    float sample_rate_;
    std::optional<CompressorDetector> detector_;  // in place: switching it on never allocates
    PeakLimiterStage stage_;
};

}  // namespace tv::fx
