/*
 * Gates a mono buffer in place. A highpass copy of each sample drives an envelope, which opens the
 * gate at one threshold and, after a hold, closes it below a lower one. The gain then glides
 * between 1 and a floor. set turns settings into thresholds and coefficients, and process carries
 * its state from buffer to buffer.
 */
#include "fx/dynamics/noise_gate.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

struct GateMode {
    float hysteresis_db;
    float release_multiplier;
    float attack_s;
};

// From the first mode to the last, the hysteresis narrows and both release and attack get shorter.
constexpr std::array<GateMode, 3> kModes{{
    {5.0f, 1.25f, 0.0008f},
    {3.5f, 0.85f, 0.0003f},
    {2.2f, 0.48f, 0.00018f},
}};

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

// Both coefficients are the share of the gap kept per sample, so the smaller is faster: at 48000
// Hz, about 0.943 rising and 0.996 falling.
NoiseGate::NoiseGate(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      rise_coeff_(std::exp(-kTwoPi * 450.0f / sample_rate_)),
      fall_coeff_(std::exp(-kTwoPi * 28.0f / sample_rate_)) {
    sidechain_.set(highpass_biquad(140.0, sample_rate_, 0.707));
}

void NoiseGate::set(const NoiseGateSettings& s) {
    const float mode = std::round(s.mode);
    // Anything that does not round to 0 or 1, NaN included, selects mode 2.
    mode_ = mode == 0.0f ? 0 : mode == 1.0f ? 1 : 2;
    const GateMode& m = kModes[mode_];
    const NoiseGateRanges& r = noise_gate_ranges;

    const float threshold = s.threshold_db;
    if (std::isfinite(threshold)) {
        const float db = std::clamp(threshold, r.threshold_db.min, r.threshold_db.max);
        open_threshold_ = std::pow(10.0f, db / 20.0f);
        // In mode 0 a threshold of -40 dB opens at 0.01 and closes below -45 dB, about 0.0056.
        close_threshold_ = std::pow(10.0f, (db - m.hysteresis_db) / 20.0f);
    } else {
        open_threshold_ = 1.0f;
        close_threshold_ = std::pow(10.0f, -m.hysteresis_db / 20.0f);
    }

    float hold_ms = s.hold_ms;
    hold_ms = std::isfinite(hold_ms) ? std::clamp(hold_ms, r.hold_ms.min, r.hold_ms.max) : 0.0f;
    hold_samples_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(hold_ms * 0.001f * sample_rate_)));

    attack_coeff_ = one_pole_pole(m.attack_s * sample_rate_);

    float release_ms = s.release_ms;
    release_ms = std::isfinite(release_ms) ? std::clamp(release_ms, r.release_ms.min, r.release_ms.max) : r.release_ms.min;
    // The 4 ms minimum applies after the mode's multiplier; in mode 2 it takes over below about
    // 8.3 ms.
    release_coeff_ = one_pole_pole(std::max(release_ms * 0.001f * m.release_multiplier, 0.004f) * sample_rate_);

    float range_db = s.range_db;
    range_db = std::isfinite(range_db) ? std::clamp(range_db, r.range_db.min, r.range_db.max) : r.range_db.max;
    floor_gain_ = std::pow(10.0f, -range_db / 20.0f);

    float hpf = s.sidechain_hz;
    hpf = std::isfinite(hpf) ? std::clamp(hpf, r.sidechain_hz.min, r.sidechain_hz.max) : r.sidechain_hz.min;
    // sidechain_hz_ keeps the last applied frequency, so a series of small moves still adds up to
    // an update.
    if (std::abs(hpf - sidechain_hz_) > 1.0f) {
        sidechain_.set(highpass_biquad(hpf, sample_rate_, 0.707));
        sidechain_hz_ = hpf;
    }
}

void NoiseGate::process(std::span<float> buffer) {
    // The state runs in locals: the buffer's floats could alias the members, which
    // would keep every recursion going through memory.
    struct {
        BiquadDf1<double> sidechain;
        float envelope;
        float gain;
        std::uint32_t hold;
        bool open;
    } st{sidechain_, envelope_, gain_, hold_counter_, open_};
    const float rise = rise_coeff_, fall = fall_coeff_, attack = attack_coeff_, release = release_coeff_;
    const float open_at = open_threshold_, close_at = close_threshold_, floor_gain = floor_gain_;
    const auto hold = hold_samples_;
    for (float& x : buffer) {
        const float a = std::abs(st.sidechain.process(x));
        const float k = st.envelope < a ? rise : fall;
        st.envelope = (st.envelope - a) * k + a;

        float target;
        if (st.envelope >= open_at) {
            st.open = true;
            st.hold = hold;
            target = 1.0f;
        } else if (!st.open) {
            target = floor_gain;
        } else if (st.envelope >= close_at) {
            // Between the thresholds an open gate stays open and its hold is refilled, so the
            // countdown runs only below the lower one.
            st.hold = hold;
            target = 1.0f;
        } else if (st.hold > 0) {
            --st.hold;
            target = 1.0f;
        } else {
            st.open = false;
            target = floor_gain;
        }

        // Attack is used whenever the gain has to rise, release when it falls or stays.
        const float c = target > st.gain ? attack : release;
        st.gain = (st.gain - target) * c + target;
        x *= st.gain;
    }
    sidechain_ = st.sidechain;
    envelope_ = st.envelope;
    gain_ = st.gain;
    hold_counter_ = st.hold;
    open_ = st.open;
    gate_amount_ = std::clamp(1.0f - gain_, 0.0f, 1.0f);
}

// The gain restarts at 0, below the floor, so even a closed gate first rises to the floor at the
// attack rate.
void NoiseGate::reset() {
    sidechain_.clear();
    envelope_ = 0.0f;
    gain_ = 0.0f;
    hold_counter_ = 0;
    open_ = false;
    gate_amount_ = 1.0f;
}

}  // namespace tv::fx
