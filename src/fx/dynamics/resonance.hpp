#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/svf.hpp"
#include "fx/core/layout.hpp"
#include "fx/dsp/prepared_fft.hpp"

namespace tv::fx {

// A detected narrow peak; cut 0 marks an empty slot.
struct ResonancePeak {
    double frequency_hz = 0.0;
    double cut_db = 0.0;
};

using ResonancePeaks = std::array<ResonancePeak, 4>;

struct DetectionSettings {
    double low_hz = 0.0;
    double high_hz = 0.0;
    double prominence_db = 0.0;
    double floor_dbfs = 0.0;
    double max_cut_db = 0.0;
    double notch_q = 1.0;
};

// Up to four peaks of the power spectrum that stand out from their neighbourhood,
// with the cut each deserves. `prefix` holds the running sums of `power` (first 0).
ResonancePeaks find_resonance_peaks(std::span<const double> power, std::span<const double> prefix,
                                    const DetectionSettings& settings, double bin_width_hz);

// Heap use of a ResonanceAnalyzer built from the layout: its ring, window, transform
// buffers, spectrum, prefix sums and transform tables.
Result<StorageSize, LayoutError> resonance_buffer_storage(const ResonanceLayout& layout);

// Hann-windowed spectrum of the (decimated) input every quarter transform, spread
// over many samples: a few windowed copies, then a budgeted transform.
class ResonanceAnalyzer {
public:
    explicit ResonanceAnalyzer(const ResonanceLayout& layout);

    // Peaks when an analysis completed on this sample, nothing otherwise.
    std::optional<ResonancePeaks> process(float left, float right, const DetectionSettings& settings);
    void reset();

    const ResonanceLayout& layout() const { return layout_; }
    double bin_width_hz() const { return layout_.analysis_rate / static_cast<double>(n_); }
    std::span<const double> power() const { return power_; }

private:
    enum class Phase : std::uint8_t { Idle, Copying, Transforming };

    void copy_step();

    ResonanceLayout layout_;
    std::size_t n_;
    Phase phase_ = Phase::Idle;
    std::size_t window_start_ = 0;
    std::size_t copy_position_ = 0;
    FftProgress progress_{};
    std::vector<std::array<float, 2>> ring_;
    std::size_t ring_position_ = 0;
    std::uint32_t decimation_counter_ = 0;
    std::size_t hop_countdown_;
    std::vector<float> window_;
    std::vector<float> re_;
    std::vector<float> im_;
    std::vector<double> power_;
    std::vector<double> prefix_;
    PreparedFft fft_;
    std::array<std::array<Svf, 6>, 2> low_pass_;
};

// One tracking notch, stereo.
struct ResonanceNotch {
    std::array<Svf, 2> sections;
    double frequency_hz = 0.0;
    double target_frequency_hz = 0.0;
    double depth = 0.0;
    double target_depth = 0.0;
    double time_ms = 0.0;
    bool active = false;
    bool release_faster = false;

    explicit ResonanceNotch(float sample_rate) : sections{Svf(sample_rate), Svf(sample_rate)} {}
};

// Resonance suppressor: four notches follow the most prominent narrow peaks of the
// input spectrum once they persist, with a parallel mix and a difference monitor.
// No latency; only construction allocates.
class ResonanceState {
public:
    static constexpr std::size_t kValues = 11;
    enum Index : std::size_t {
        kLowHz = 0,
        kHighHz,
        kMaxCutDb,
        kProminenceDb,
        kFloorDbfs,
        kNotchQ,
        kPersistenceMs,
        kAttackMs,
        kReleaseMs,
        kMix,
        kListen,
    };

    ResonanceState(const ResonanceLayout& layout, std::span<const double, kValues> values);

    void apply_params(std::span<const double, kValues> values);
    std::array<float, 2> process_frame(float left, float right);
    void reset();

    const std::array<ResonanceNotch, 4>& notches() const { return notches_; }
    const DetectionSettings& settings() const { return settings_; }
    const ResonanceAnalyzer& analyzer() const { return analyzer_; }
    // Analyses completed since construction or reset.
    std::uint64_t analyses() const { return analyses_; }

private:
    void take_peaks(ResonancePeaks peaks);

    ResonanceAnalyzer analyzer_;
    std::array<ResonanceNotch, 4> notches_;
    DetectionSettings settings_;
    double attack_coeff_ = 1.0;
    double release_coeff_ = 1.0;
    double fast_release_coeff_ = 1.0;
    double glide_coeff_ = 1.0;
    double mix_ = 1.0;
    double persistence_ms_ = 0.0;
    ParamSmoother listen_;
    std::uint8_t counter_ = 0;
    std::array<double, kValues> cache_{};
    float sample_rate_;
    std::uint64_t analyses_ = 0;
};

}  // namespace tv::fx
