#pragma once

#include "fx/drive/drive_runs.hpp"
#include "fx/dsp/biquad_df1.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::fx {

enum class CaptureCircuit : std::uint8_t { TapeWarmth = 0, TubeGrit = 1, TrebleBoost = 2 };

// Pedal capture: input high-pass, one of three saturation circuits at 4x the rate, a
// high shelf, then level and a dry mix. Mono.
class PedalCapture {
public:
    explicit PedalCapture(float sample_rate);

    // Gain 0..36 dB and level -12..12 dB (clamped; a non-finite one gives unity), mix
    // 0..1 (clamped; not a number gives 1). None shapes a filter.
    void set_gain(float gain_db, float level_db, float mix);
    // Tone 0..1 (clamped) and the circuit control as a number: rounded, 0 is the tape,
    // 1 the tube and anything else the treble booster. Redesigns the filters only when
    // the tone moved by more than 0.001 or the circuit control by more than 0.1.
    void set_tone(float tone, float circuit);
    void process(std::span<float> buffer);
    void reset();

    CaptureCircuit circuit() const { return circuit_; }
    // How many times the filters were designed.
    std::uint64_t filter_designs() const { return filter_designs_; }

private:
    // Shapes n samples at 4x in place, n a multiple of 4.
    void shape_run(float* u, std::size_t n);

    float sample_rate_;
    BiquadDf1<double> input_hp_;
    BiquadDf1<double> shelf_;
    HalfbandRuns<true> oversampler_;
    float tape_memory_ = 0.0f;

    float gain_ = 1.0f;
    float level_gain_ = 1.0f;
    float mix_ = 0.85f;
    CaptureCircuit circuit_ = CaptureCircuit::TapeWarmth;
    float designed_tone_;     // NaN until the first call
    float designed_circuit_;  // the circuit control as read
    std::uint64_t filter_designs_ = 0;
};

}  // namespace tv::fx
