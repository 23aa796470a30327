#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/sidechain_filter.hpp"
#include "fx/dsp/svf.hpp"

namespace tv::fx {

// Peak/RMS follower of one sidechain channel.
struct EnvelopeFollower {
    double peak = 0.0;
    double mean_square = 0.0;
    double envelope = 0.0;

    // One filtered sidechain sample; returns the new envelope.
    double step(double s, double peak_decay, double rms_coeff, double blend, double attack_coeff,
                double release_coeff);
};

// Auto-wah: a filtered sidechain envelope sweeps a resonant state-variable filter
// between a base cut-off and base * 2^span; the morphed filter output is mixed back
// as a difference signal whose low end is removed, so the dry bass stays intact.
class EnvelopeFilterState {
public:
    static constexpr std::size_t kValues = 18;
    enum Index : std::size_t {
        kBaseCutoffHz = 0,
        kSpanOct,
        kResonanceQ,
        kDryWet,
        kMorph,
        kDirection,
        kLowEndHz,
        kWetTrimDb,
        kSensitivityDbfs,
        kAttackMs,
        kReleaseMs,
        kShape,
        kLink,
        kSidechainLowCutHz,
        kSidechainHighCutHz,
        kPeakRmsBlend,
        kRmsMs,
        kListen,
    };

    // The rate must keep 0.45 fs at 20 Hz or more (graphs run 8000 Hz and up).
    EnvelopeFilterState(std::span<const double, kValues> values, float sample_rate);

    // Derives only what changed; all values equal to the stored ones do nothing.
    void apply_params(std::span<const double, kValues> values);
    void reset();
    std::array<float, 2> process_frame(float left, float right);

    // Cut-off for channel envelope e, linked envelope linked and direction d (0 opens
    // with the envelope, 1 closes).
    double envelope_to_cutoff(double e, double linked, double d) const;

    const std::array<float, 2>& last_cutoffs() const { return last_cutoffs_; }
    double base_cutoff() const { return base_cutoff_; }
    double max_cutoff() const { return max_cutoff_; }
    double sensitivity() const { return sensitivity_; }
    const std::array<EnvelopeFollower, 2>& followers() const { return followers_; }

private:
    void derive_cutoff_range();

    std::array<double, kValues> params_{};
    std::array<Svf, 2> low_end_;
    std::array<Svf, 2> sweep_;
    std::array<EnvelopeFollower, 2> followers_{};
    double base_cutoff_ = 20.0;
    double max_cutoff_ = 20.0;
    SidechainFilter filter_;
    double peak_decay_ = 0.0;
    double attack_coeff_ = 1.0;
    double release_coeff_ = 1.0;
    double rms_coeff_ = 1.0;
    double wet_gain_ = 1.0;
    double sensitivity_ = 1.0;
    ParamSmoother direction_;
    ParamSmoother listen_;
    std::array<float, 2> last_cutoffs_{};
    float sample_rate_;
};

}  // namespace tv::fx
