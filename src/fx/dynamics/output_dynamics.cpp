/*
 * Levels stereo frames with an optional compressor followed by the sample-peak limiter stage. The
 * constructor and apply() translate settings into the presence of a detector and the stage's
 * ceiling and release. process_frame() takes one level from the louder channel and applies one
 * gain to both, so the stereo image does not shift.
 */
#include "fx/dynamics/output_dynamics.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

namespace {

float dynamics_rate(float sample_rate) {
    return std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f;
}

}  // namespace

OutputDynamics::OutputDynamics(const OutputDynamicsSettings& settings, float sample_rate)
    : sample_rate_(dynamics_rate(sample_rate)), stage_(PeakGuardSettings{}, sample_rate_) {
    stage_.set_ceiling_release(settings.ceiling, settings.release_ms);
    if (settings.compressor_on) detector_.emplace(settings.compressor, sample_rate_);
}

void OutputDynamics::apply(const OutputDynamicsSettings& settings) {
    if (!settings.compressor_on) {
        // This also discards the detector's state, so switching the compressor back on starts
        // afresh.
        detector_.reset();
    } else if (detector_) {
        detector_->set(settings.compressor);
    } else {
        detector_.emplace(settings.compressor, sample_rate_);
    }
    stage_.set_ceiling_release(settings.ceiling, settings.release_ms);
}

std::pair<float, float> OutputDynamics::process_frame(float left, float right) {
    if (detector_) {
        if (!std::isfinite(left)) left = 0.0f;
        if (!std::isfinite(right)) right = 0.0f;
        // The 1e-6 floor keeps log10 finite: a silent frame reads as -120 dB.
        const float level_db = 20.0f * std::log10(std::max(std::max(std::fabs(left), std::fabs(right)), 1e-6f));
        const float gain = std::pow(10.0f, detector_->process_db(level_db) / 20.0f) * detector_->makeup_gain();
        left *= gain;
        right *= gain;
    }
    return stage_.process_frame(left, right);
}

}  // namespace tv::fx
