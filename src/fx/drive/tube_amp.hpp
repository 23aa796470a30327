#pragma once

#include "fx/dsp/biquad_df1.hpp"
#include "fx/dsp/halfband_runs.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace tv::fx {

// The constants of one amp model; the player's controls scale and tilt them.
struct AmpModel {
    std::string_view label;
    float input_hp_hz;
    float pre_peak_hz;
    float pre_peak_db;
    float couple2_hp_hz;  // coupling band before stage 2
    float couple2_lp_hz;
    float couple3_hp_hz;  // coupling band before stage 3
    float couple3_lp_hz;
    float drive_offset;
    float drive_scale;
    float stage_gain;
    float stage3_bias;
    float voice2_hz;
    float voice2_db;
    float voice1_hz;
    float voice1_db;
    float power_drive;
    float output_level;
    unsigned stages;  // preamp stages, 1..4
};

inline constexpr std::array<AmpModel, 8> kAmpModels{{
    {"Twin Clean", 62, 3400, 1.8f, 70, 11000, 70, 10000, 0.75f, 2.2f, 1, 0.06f, 520, -2, 260, -0.6f, 1.05f, 1.15f, 2},
    {"Tweed Blues", 78, 2000, 1.2f, 110, 7400, 120, 6800, 0.9f, 4, 1.25f, 0.14f, 760, 1, 290, -0.9f, 1.12f, 0.62f, 2},
    {"Brit Plexi", 92, 1900, 1.8f, 135, 6600, 160, 5900, 1.2f, 6.2f, 1.65f, 0.22f, 1150, 1.5f, 320, -1.6f, 1.18f, 0.42f, 3},
    {"5150 Lead", 108, 2200, 2, 124, 6200, 148, 5400, 1.35f, 12.2f, 2.35f, 0.36f, 1900, 1.4f, 320, -2.6f, 1.26f, 0.31f, 4},
    {"Modern Djent", 124, 2350, 2.4f, 132, 6400, 154, 5600, 1.35f, 12.2f, 2.35f, 0.36f, 2100, 1.6f, 360, -3, 1.28f, 0.31f, 4},
    {"Recto Heavy", 96, 2100, 1.8f, 116, 6000, 140, 5200, 1.45f, 12.8f, 2.45f, 0.4f, 620, -1.2f, 290, -2.4f, 1.32f, 0.3f, 4},
    {"Solo Liquid", 102, 1350, 1.8f, 132, 5600, 162, 5000, 1.4f, 12, 2.35f, 0.34f, 880, 2, 320, -1.8f, 1.2f, 0.33f, 4},
    {"Acoustic Air", 48, 4800, 2.2f, 55, 16000, 55, 16000, 0.85f, 0.6f, 1, 0.02f, 600, -1.8f, 240, -1.2f, 1, 1.7f, 1},
}};

// The player's settings that decide the amp's filters (tone in dB, before the amp's own
// scaling and limits).
struct TubeAmpTone {
    float bass = 0.0f;
    float mid = 0.0f;
    float treble = 0.0f;
    float presence = 0.0f;
    float depth = 0.0f;
    bool tight = false;
    bool bright = false;
    std::size_t model = 0;  // index into kAmpModels
};

// Tube amp head: up to four preamp stages at 4x the rate, voicing and tone
// stack, a power stage with sag, then depth and presence. Mono.
class TubeAmp {
public:
    explicit TubeAmp(float sample_rate);

    // Gain 0..10 (clamped) and master level in dB (a non-finite one gives unity); neither
    // shapes a filter, so they never force a redesign.
    void set_gain(float gain, float master_db);
    // Redesigns the filters only where a value moved by more than a small tolerance.
    void set_tone(const TubeAmpTone& tone);
    void process(std::span<float> buffer);
    void reset();
    // The drive meter, 0..1.
    float drive_meter() const { return drive_meter_; }

    std::size_t model_index() const { return model_; }
    unsigned stage_count() const { return kAmpModels[model_].stages; }
    // How many times the filters were designed.
    std::uint64_t filter_designs() const { return filter_designs_; }

private:
    // Coupling high-pass then low-pass, one-pole each, at 4x. The memory is double: the
    // high-pass corner sits far below the 4x rate, where single-precision steps are noisy.
    struct CouplingBand {
        double low = 0.0;
        double band = 0.0;
        float hp_coefficient = 1.0f;
        float lp_coefficient = 1.0f;
        // The one-pole steps s += (x - s) c over n samples (n a multiple of 4), out = gain x
        // band + offset. Four samples at a time: each memory steps once per four, by the
        // fourth power of its pole, while the inputs' share is summed apart, so the chain the
        // CPU waits on is one product and one sum per four samples (a double-precision
        // rounding change only). Memory below 1e-30 is stored as 0 at each step of four. The
        // input is in - sub (in float), or in - subs per sample where subs is given; in and
        // out must not overlap.
        void run(const float* in, float* out, std::size_t n, float gain, float offset, float sub,
                 const float* subs);
    };

    void design_filters();

    static constexpr std::size_t kRun = 64;  // samples per stage-by-stage pass

    float sample_rate_;
    std::array<BiquadDf1<double>, 3> input_{};   // input high-pass, pre-peak, bright shelf
    std::array<BiquadDf1<double>, 5> voicing_{};  // voicing peaks 1 and 2, bass, mid, treble
    std::array<BiquadDf1<double>, 2> output_{};  // depth, presence
    HalfbandRuns<true> oversampler_;
    std::array<CouplingBand, 3> coupling_{};
    float bias_envelope_ = 0.0f;
    float last_bias_ = std::numeric_limits<float>::quiet_NaN();
    float last_bias_shape_ = 0.0f;
    float bias_attack_ = 1.0f;
    float bias_release_ = 1.0f;
    double dc_ = 0.0;  // double for the same reason as the coupling memory
    float dc_coefficient_ = 1.0f;
    float power_envelope_ = 0.0f;
    float power_attack_ = 1.0f;
    float power_release_ = 1.0f;
    float drive_meter_ = 0.0f;

    float gain_ = 0.0f;  // 0..10
    float master_gain_ = 1.0f;
    std::size_t model_ = 0;
    bool tight_ = false;
    bool bright_ = false;
    // Values that decide the filter designs, NaN until the first call.
    std::array<float, 8> designed_for_;
    std::uint64_t filter_designs_ = 0;
};

}  // namespace tv::fx
