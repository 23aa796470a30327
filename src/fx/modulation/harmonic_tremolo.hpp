#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::fx {

// Two-band tremolo: the low and high band of each channel pulse with two copies
// of one shaped LFO a band phase apart, the right channel a further stereo phase
// on. An optical-style smoother softens the LFO, a pick detector lightens the
// modulation on picked transients, and a synced LFO can lock to a transport
// position, crossfading over 8 ms when the phase jumps.
class HarmonicTremoloState {
public:
    static constexpr std::size_t parameter_count = 17;
    using Values = std::span<const double, parameter_count>;

    // Parameter slots, descriptor order. Slot 4 carries beats per LFO cycle
    // (0 = free rate), not the division index: see tremolo_beats_per_cycle.
    enum Slot : std::size_t {
        kRateHz = 0,
        kLowDepth = 1,
        kHighDepth = 2,
        kMix = 3,
        kBeatsPerCycle = 4,
        kShape = 5,
        kSymmetry = 6,
        kOpticalMs = 7,
        kBandPhaseDeg = 8,
        kStereoPhaseDeg = 9,
        kCrossoverHz = 10,
        kLowTrimDb = 11,
        kHighTrimDb = 12,
        kWetTrimDb = 13,
        kPickProtection = 14,
        kPickFloorDb = 15,
        kPickRecoveryMs = 16,
    };

    // A phase jump of at most this many cycles is not crossfaded.
    static constexpr double jump_threshold_cycles = 1e-7;

    // Rates outside 8000..384000 Hz are clamped; a non-finite rate runs at 48000.
    HarmonicTremoloState(Values values, float sample_rate);

    // Derives again only what depends on changed values; nothing when all equal.
    void apply_params(Values values);
    // Phase 0, smoother not started, detectors silent; parameters and their
    // coefficients stay.
    void reset();
    std::array<float, 2> process_frame(float left, float right, double tempo_bpm);
    // process_frame over n frames in place; on AVX2 machines the LFO values of a run
    // of frames are taken as vectors first. The same bits as frame by frame.
    void process_block(float* left, float* right, std::size_t n, double tempo_bpm);

    // A transport position in beats for the next frame (used only with a timing
    // division). The caller refuses non-finite positions.
    void set_transport(bool pending, double beats) {
        transport_pending_ = pending;
        transport_beats_ = beats;
    }

    bool transport_pending() const { return transport_pending_; }
    double phase() const { return phase_; }
    const std::array<double, 4>& lfo() const { return lfo_; }
    const std::array<double, 4>& optical() const { return optical_; }
    std::uint64_t glide_left() const { return glide_left_; }
    std::uint64_t glide_length() const { return glide_length_; }
    double rise_coeff() const { return rise_coeff_; }
    double fall_coeff() const { return fall_coeff_; }
    double pick_reduction() const { return pick_reduction_; }
    double low_gain() const { return low_gain_; }
    double high_gain() const { return high_gain_; }

private:
    // The pick detector, the bands and the mix of one frame with the present LFO values.
    std::array<float, 2> audio_step(float left, float right);
    void derive_rate_constants();

    bool transport_pending_ = false;
    double transport_beats_ = 0.0;
    double phase_ = 0.0;
    std::array<double, 4> lfo_{};  // left low, left high, right low, right high
    std::array<double, 4> glide_delta_{};
    std::uint64_t glide_left_ = 0;
    std::uint64_t glide_length_ = 0;
    bool started_ = false;
    std::array<double, parameter_count> params_;
    std::array<double, 2> band_state_{};
    double crossover_coeff_ = 0.0;
    double low_gain_ = 1.0;
    double high_gain_ = 1.0;
    std::array<double, 4> optical_{};
    double rise_coeff_ = 1.0;
    double fall_coeff_ = 1.0;
    double pick_peak_ = 0.0;
    double pick_slow_ = 0.0;
    double pick_reduction_ = 0.0;
    double peak_decay_ = 0.0;
    double slow_coeff_ = 0.0;
    double pick_floor_ = 0.0;
    double pick_release_ = 0.0;
    float sample_rate_;
};

// Beats per LFO cycle of a timing division index (converted with saturation:
// negative and NaN give 0, free time). An index above 7 stops the program.
double tremolo_beats_per_cycle(double division_index);

// The values with slot 4's division index replaced by its beats per cycle.
std::array<double, HarmonicTremoloState::parameter_count> tremolo_kernel_values(HarmonicTremoloState::Values values);

// Tremolo gain of the shaped LFO at `phase` (cycles) for the effect screen:
// 1 at the LFO's top, 1 - depth at its bottom. Any non-finite argument gives 1.
double lfo_gain_at_phase(double phase, double depth, double symmetry, double shape);

}  // namespace tv::fx
