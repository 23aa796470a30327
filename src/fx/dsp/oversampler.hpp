#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/dsp/lr4_crossover.hpp"
#include "fx/dsp/svf.hpp"

namespace tv::fx {

// Runs a memoryless shaper at four times the sample rate. The way back down is
// linear phase with its centre exactly 42 base-rate samples late; owners delay
// their dry path by latency_samples to stay aligned.
class Oversampler {
public:
    static constexpr std::size_t latency_samples = 42;
    static constexpr std::size_t halfband_taps = 24;
    static constexpr std::size_t kernel_taps = 79;
    // Heap bytes of one oversampler (its decimation kernel).
    static constexpr std::size_t heap_bytes = kernel_taps * sizeof(float);

    // Builds the decimation kernel, the only heap block.
    Oversampler();

    // Zeroes the rings and positions; taps stay.
    void reset();

    // One base-rate sample through `shape` (called four times, in time order).
    template <typename Shaper>
    float process(float x, Shaper&& shape) {
        std::array<float, 4> up = interpolate(x);
        for (float& v : up) v = shape(v);
        return decimate(up);
    }

    // The four 4x-rate samples of one input sample, oldest first.
    std::array<float, 4> interpolate(float x) {
        const auto [a0, a1] = interpolate_stage(stage_a_, x);
        const auto [b0, b1] = interpolate_stage(stage_b_, a0);
        const auto [b2, b3] = interpolate_stage(stage_b_, a1);
        return {b0, b1, b2, b3};
    }

    // One base-rate sample from four shaped 4x-rate samples, oldest first.
    float decimate(const std::array<float, 4>& s) {
        const float d0 = decimate_pair(s[0], s[1]);
        const float d1 = decimate_pair(s[2], s[3]);
        final_pos_ = (final_pos_ + 1) & kFinalMask;
        final_ring_[final_pos_] = d0;
        final_pos_ = (final_pos_ + 1) & kFinalMask;
        final_ring_[final_pos_] = d1;
        float acc = 0.0f;
        for (std::size_t j = 0; j < kernel_taps; ++j) {
            acc += kernel_[j] * final_ring_[(final_pos_ - j) & kFinalMask];
        }
        return acc;
    }

    const std::array<float, halfband_taps>& halfband() const { return halfband_; }
    const std::vector<float>& kernel() const { return kernel_; }

private:
    static constexpr std::size_t kInterpMask = 31;
    static constexpr std::size_t kDecimMask = 63;
    static constexpr std::size_t kFinalMask = 127;

    struct HalfbandStage {
        std::array<float, 32> interp{};
        std::array<float, 64> decim{};
        std::size_t interp_pos = 0;
        std::size_t decim_pos = 0;
    };

    std::array<float, 2> interpolate_stage(HalfbandStage& st, float x) const {
        st.interp_pos = (st.interp_pos + 1) & kInterpMask;
        st.interp[st.interp_pos] = x;
        float acc = 0.0f;
        for (std::size_t k = 0; k < halfband_taps; ++k) {
            acc += halfband_[k] * st.interp[(st.interp_pos - k) & kInterpMask];
        }
        return {2.0f * acc, st.interp[(st.interp_pos - 11) & kInterpMask]};
    }

    float decimate_pair(float first, float second) {
        HalfbandStage& st = stage_b_;
        st.decim_pos = (st.decim_pos + 1) & kDecimMask;
        st.decim[st.decim_pos] = first;
        float acc = 0.5f * st.decim[(st.decim_pos - 23) & kDecimMask];
        for (std::size_t k = 0; k < halfband_taps; ++k) {
            acc += halfband_[k] * st.decim[(st.decim_pos - 2 * k) & kDecimMask];
        }
        st.decim_pos = (st.decim_pos + 1) & kDecimMask;
        st.decim[st.decim_pos] = second;
        return acc;
    }

    std::vector<float> kernel_;
    std::array<float, 128> final_ring_{};
    std::size_t final_pos_ = 0;
    std::array<float, halfband_taps> halfband_{};
    HalfbandStage stage_a_;
    HalfbandStage stage_b_;
};

// Band edges of a three-band split, in Hz.
struct CrossoverFrequencies {
    double low = 180.0;
    double high = 2800.0;
    friend bool operator==(const CrossoverFrequencies&, const CrossoverFrequencies&) = default;
};

// Sanitised band edges: high within 80 Hz .. min(0.45 fs, 20 kHz), low within
// 30 Hz .. a sixth of an octave below high (and at most 18 kHz). Non-finite
// requests take 180 and 2800 Hz.
CrossoverFrequencies crossover_frequencies(float sample_rate, double low_hz, double high_hz);

struct ThreeBands {
    double low;
    double mid;
    double high;
};

// Low / mid / high split whose bands sum to the input through two allpasses (one at
// each edge): the low band passes an allpass at the high edge to stay in phase with
// the mid and high bands.
class ThreeBandCrossover {
public:
    ThreeBandCrossover(CrossoverFrequencies frequencies, float sample_rate);

    // Takes a sanitised pair; the states are kept.
    void set_frequencies(CrossoverFrequencies frequencies);
    void reset();

    ThreeBands split(double x) {
        const Lr4Bands lo = low_.split(x);
        const Lr4Bands hi = high_.split(lo.high);
        Svf& ap = allpass_;
        const double u3 = lo.low - ap.ic2;
        const double u1 = ap.a1 * ap.ic1 + ap.a2 * u3;
        const double u2 = ap.ic2 + ap.a2 * ap.ic1 + ap.a3 * u3;
        ap.ic1 = Svf::flush(2.0 * u1 - ap.ic1);
        ap.ic2 = Svf::flush(2.0 * u2 - ap.ic2);
        return {lo.low - 2.0 * ap.k * u1, hi.low, hi.high};
    }

    // Signal states of the five sections, for tests and checks.
    std::array<double, 10> states() const;

private:
    Lr4Crossover low_;
    Lr4Crossover high_;
    Svf allpass_;
};

}  // namespace tv::fx
