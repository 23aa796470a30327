#pragma once

#include "fx/drive/drive_runs.hpp"
#include "engine/rack_module.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::engine {

enum class CaptureCircuit : std::uint8_t { TapeWarmth = 0, TubeGrit = 1, TrebleBoost = 2 };

// Pedal capture: input high-pass, one of three saturation circuits at 4x the
// rate, a high shelf, then level and a dry mix. Mono.
class CaptureModule final : public RackModule {
public:
    explicit CaptureModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    CaptureCircuit circuit() const { return circuit_; }
    // How many times the filters were designed; moving only the level leaves it alone.
    std::uint64_t filter_designs() const { return filter_designs_; }

private:
    // Shapes n samples at 4x in place, n a multiple of 4.
    void shape_run(float* u, std::size_t n);

    float sample_rate_;
    fx::BiquadDf1<double> input_hp_;
    fx::BiquadDf1<double> shelf_;
    fx::HalfbandRuns<true> oversampler_;
    float tape_memory_ = 0.0f;

    float gain_ = 1.0f;
    float level_gain_ = 1.0f;
    float mix_ = 0.85f;
    CaptureCircuit circuit_ = CaptureCircuit::TapeWarmth;
    float designed_tone_;     // NaN until the first call
    float designed_circuit_;  // the circuit control as read
    std::uint64_t filter_designs_ = 0;
};

}  // namespace tv::engine
