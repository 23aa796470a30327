#pragma once

#include "fx/drive/drive_runs.hpp"
#include "fx/dsp/biquad_df1.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::fx {

// The filter constants of one overdrive circuit.
struct DriveCircuit {
    float tight_min_hz;  // tight high-pass range
    float tight_max_hz;
    float hump_hz;  // mid hump
    float hump_db;
    float tone_min_hz;  // tone low-pass range
    float tone_max_hz;
};

// TS808 Tight, Precision, Klon Gold, Muff Fuzz.
inline constexpr std::array<DriveCircuit, 4> kDriveCircuits{{
    {68, 185, 780, 2.4f, 2400, 6800},
    {92, 235, 1400, 2.6f, 2800, 7600},
    {55, 150, 1000, 1.8f, 2400, 7400},
    {45, 145, 550, -2.5f, 1600, 5600},
}};

// Overdrive stompbox: tight high-pass and mid hump, clipping at 4x the rate, tone
// low-pass, then level and a dry blend. Mono.
class Overdrive {
public:
    explicit Overdrive(float sample_rate);

    // Drive 0..36 dB and level -12..12 dB (clamped; a non-finite one gives unity), blend
    // 0..1 (clamped; not a number gives 1). None shapes a filter.
    void set_gain(float drive_db, float level_db, float blend);
    // Symmetric clipping; the biased circuits (2 and 3) always clip asymmetrically.
    void set_symmetric(bool symmetric) { symmetric_ = symmetric; }
    // Tone and tight 0..1 (clamped), circuit an index into kDriveCircuits (clamped to
    // the last). Redesigns the filters only where a value moved by more than 0.0001.
    void set_tone(float tone, float tight, std::size_t circuit);
    void process(std::span<float> buffer);
    void reset();

    std::size_t circuit_index() const { return circuit_; }
    // How many times the filters were designed.
    std::uint64_t filter_designs() const { return filter_designs_; }

private:
    // Shapes n samples at 4x in place, n a multiple of 4.
    void clip_run(float* u, std::size_t n) const;

    float sample_rate_;
    BiquadDf1<double> tight_;
    BiquadDf1<double> hump_;
    BiquadDf1<double> tone_;
    HalfbandRuns<true> oversampler_;

    float drive_gain_ = 1.0f;
    float level_gain_ = 1.0f;
    float blend_ = 1.0f;
    bool symmetric_ = false;
    std::size_t circuit_ = 0;
    // tone, tight and circuit as last designed; NaN until the first call.
    std::array<float, 3> designed_for_;
    std::uint64_t filter_designs_ = 0;
};

}  // namespace tv::fx
