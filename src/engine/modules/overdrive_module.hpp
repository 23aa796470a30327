#pragma once

#include "fx/drive/drive_runs.hpp"
#include "engine/rack_module.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tv::engine {

// The filter constants of one overdrive circuit.
struct DriveCircuit {
    std::string_view label;
    float tight_min_hz;  // tight high-pass range
    float tight_max_hz;
    float hump_hz;  // mid hump
    float hump_db;
    float tone_min_hz;  // tone low-pass range
    float tone_max_hz;
};

inline constexpr std::array<DriveCircuit, 4> kDriveCircuits{{
    {"TS808 Tight", 68, 185, 780, 2.4f, 2400, 6800},
    {"Precision", 92, 235, 1400, 2.6f, 2800, 7600},
    {"Klon Gold", 55, 150, 1000, 1.8f, 2400, 7400},
    {"Muff Fuzz", 45, 145, 550, -2.5f, 1600, 5600},
}};

// Overdrive stompbox: tight high-pass and mid hump, clipping at 4x the rate,
// tone low-pass, then level and a dry blend. Mono.
class DriveModule final : public RackModule {
public:
    explicit DriveModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    std::size_t circuit_index() const { return circuit_; }
    // How many times the filters were designed; moving only the level leaves it alone.
    std::uint64_t filter_designs() const { return filter_designs_; }

private:
    // Shapes n samples at 4x in place, n a multiple of 4.
    void clip_run(float* u, std::size_t n) const;

    float sample_rate_;
    fx::BiquadDf1<double> tight_;
    fx::BiquadDf1<double> hump_;
    fx::BiquadDf1<double> tone_;
    fx::HalfbandRuns<true> oversampler_;

    float drive_gain_ = 1.0f;
    float level_gain_ = 1.0f;
    float blend_ = 1.0f;
    bool symmetric_ = false;
    std::size_t circuit_ = 0;
    // tone, tight and circuit as last designed; NaN until the first call.
    std::array<float, 3> designed_for_;
    std::uint64_t filter_designs_ = 0;
};

}  // namespace tv::engine
