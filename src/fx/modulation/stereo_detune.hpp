#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/svf.hpp"
#include "fx/core/layout.hpp"

namespace tv::fx {

// The detune's two 147 ms histories.
Result<HistoryLayout, LayoutError> plan_detune_storage(float sample_rate);

// Where a detune voice reads: its own history, blended towards the other one.
struct DetuneReader {
    const DelayHistory* own = nullptr;
    const DelayHistory* other = nullptr;
    float blend = 0.0f;  // 0: own history only, 0.5: the mono sum

    float operator()(double delay) const {
        float y = own->read_cubic(delay);
        if (blend != 0.0f) y = y + blend * (other->read_cubic(delay) - y);
        return y;
    }
};

// New read delay for a voice whose head drifted to its limit: the position in
// [low, high] whose 8 ms window best matches the window at `current` (normalised
// cross-correlation with a slight pull towards `preferred`). Silence returns
// `preferred`. The bounds must be ordered.
double detune_splice_search(const DetuneReader& reader, double current, double low, double high,
                            double preferred, double sample_rate);

// One pitch-shifting read head with its splice crossfade and transient detector.
struct DetuneVoice {
    bool splicing = false;
    double old_delay = 0.0;
    std::uint64_t fade_length = 0;
    std::uint64_t fade_count = 0;
    double base_delay = 0.0;
    double offset = 0.0;
    float pan_left = 0.0f;
    float pan_right = 0.0f;
    double ratio = 1.0;
    double drift_phase = 0.0;
    float peak = 0.0f;
    float slow = 0.0f;
    float hold = 0.0f;
    std::uint64_t splices = 0;  // splices started, for observers
};

// Two slightly detuned, delayed and panned copies of the band-limited input added
// to the dry signal. Only construction allocates.
class StereoDetuneState {
public:
    static constexpr std::size_t kValues = 17;
    enum Index : std::size_t {
        kDry = 0,
        kWet,
        kDetuneACents,
        kDetuneBCents,
        kDelayAMs,
        kLevelA,
        kPanA,
        kDelayBMs,
        kLevelB,
        kPanB,
        kLowCutHz,
        kHighCutHz,
        kDriftCents,
        kDriftRateHz,
        kProtection,
        kRecoveryMs,
        kVoiceInput,
    };

    StereoDetuneState(const HistoryLayout& layout, std::span<const double, kValues> values);

    void apply_params(std::span<const double, kValues> values);
    void reset();
    std::array<float, 2> process_frame(float left, float right);

    const DetuneVoice& voice(std::size_t i) const { return voices_[i]; }
    float input_blend() const { return static_cast<float>(input_blend_); }
    // The drift limit of a voice with its current base delay, in samples.
    double drift_limit(std::size_t i) const;

private:
    float process_voice(std::size_t v, double rate_factor, const DetuneReader& reader, double limit13,
                        std::uint64_t fade, float protect);

    std::array<DetuneVoice, 2> voices_{};
    std::array<DelayHistory, 2> histories_;
    std::array<double, 2> low_cut_hz_{};
    std::array<Svf, 2> low_cut_;
    std::array<Svf, 2> high_cut_;
    std::array<double, kValues> values_{};
    float sample_rate_;
    double input_blend_ = 0.0;  // glides in 64 bits so that it settles on its target
    float c5_ = 1.0f;
    float c7_ = 1.0f;
    float c36_ = 1.0f;
    float recovery_coeff_ = 0.0f;
};

}  // namespace tv::fx
