#pragma once

#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/sidechain_filter.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv::fx {

// Static curve and timing of a compressor. Readers clamp on entry; a non-finite
// value takes its default first.
struct CompressorSettings {
    float threshold_db = -20.0f;
    float ratio = 4.0f;
    float attack_ms = 10.0f;
    float release_ms = 120.0f;
    float knee_db = 6.0f;
    float makeup_db = 0.0f;

    CompressorSettings clamped() const;

    bool operator==(const CompressorSettings&) const = default;
};

// One gain computer with its ballistics: soft-knee curve in dB, attack/release on
// the gain in dB, optional hold, program-dependent release and reduction floor.
class CompressorDetector {
public:
    CompressorDetector(const CompressorSettings& settings, float sample_rate);

    // Keeps the gain state, program envelope and hold counter.
    void set(const CompressorSettings& settings);
    void set_limits(float range_db, float hold_ms, float program);

    // One frame from a linear, non-negative level; returns the smoothed gain in dB.
    float process(float level);
    // The same from a level already in dB.
    float process_db(float level_db);

    // Static gain change in dB for a level in dB (no ballistics, no floor).
    float static_curve(float level_db) const;

    // Takes over gain, program envelope and hold of another detector.
    void copy_state_from(const CompressorDetector& other);
    void clear_state();

    const CompressorSettings& settings() const { return settings_; }
    float gain_db() const { return gain_db_; }
    float makeup_gain() const { return makeup_gain_; }
    float program_env() const { return program_env_; }
    std::uint64_t hold_samples() const { return hold_samples_; }
    std::uint64_t hold_counter() const { return hold_counter_; }
    float range_db() const { return range_db_; }
    // Levels below this lie under the knee: their curve value is 0, as at -120 dB.
    float quiet_level() const { return quiet_level_; }
    float sample_rate() const { return sample_rate_; }

    // The steps a run of frames takes apart: the curve (level in dB to the gain the
    // ballistics follow) and the ballistics themselves.

    // gr[i] = the curve with the reduction floor at level_db[i]; gr may be level_db.
    void gain_curves(const float* level_db, float* gr, std::size_t n) const;
    // One ballistics step towards a gain curve value; returns the gain in dB.
    float ballistics(float gr);
    // out[i] = ballistics(gr[i]), with each(i) run beside every step.
    template <class Each>
    void ballistics_run(const float* gr, float* out, std::size_t n, Each each);

    // Neither hold nor program-dependent release: the steps reduce to a plain one-pole,
    // which a run can keep in registers (defined where the runs are).
    bool plain() const { return hold_samples_ == 0 && hold_counter_ == 0 && !(program_ > 0.0f); }
    struct PlainBallistics;
    PlainBallistics plain_ballistics() const;
    // Takes the gain back from plain steps run elsewhere.
    void take(const PlainBallistics& b);

    // process_db inlined into the compressor's frame path (compressor.cpp only).
    float step_db(float level_db);

private:
    void derive();
    float curve(float level_db) const;
    // The curve with the reduction floor: what the ballistics follow.
    float gain_curve(float level_db) const;

    CompressorSettings settings_;
    std::uint64_t hold_samples_ = 0;
    std::uint64_t hold_counter_ = 0;
    float range_db_ = 0.0f;
    float program_ = 0.0f;
    float program_env_ = 0.0f;
    float env_coeff_ = 0.0f;
    float slow_release_coeff_ = 0.0f;
    float sample_rate_;
    float attack_coeff_ = 0.0f;
    float release_coeff_ = 0.0f;
    float makeup_gain_ = 1.0f;
    float gain_db_ = 0.0f;
    // Levels below this lie under the knee for sure: their curve value is 0 without a log.
    float quiet_level_ = 0.0f;
};

// Detector input stage: filtered sidechain with a peak/RMS blended level per channel.
class CompressorSidechain {
public:
    struct Detection {
        std::array<float, 2> filtered;
        std::array<float, 2> level;
    };

    explicit CompressorSidechain(double sample_rate);

    // While `running` is false the filter and both smoothers jump to the new values.
    void set(bool running, float key_hp, float key_lp, float rms_time_ms, float rms_mix);
    void reset();
    Detection detect(float left, float right);
    // The same, inlined into the compressor's run loops (defined in compressor.cpp only).
    Detection detect_frame(float left, float right);

    // Neither filter stage fades or runs and both smoothers sit at their targets: the
    // filter passes its input and the blend is one constant.
    bool steady() const;
    // For a steady sidechain: clears the filter stages' memory and fades, as running
    // them would.
    void settle_filter();
    double rms_coefficient() const { return rms_coeff_.current; }
    double rms_blend() const { return rms_mix_.current; }
    double mean_square_left() const { return mean_square_left_; }
    double mean_square_right() const { return mean_square_right_; }
    void set_mean_squares(double left, double right) {
        mean_square_left_ = left;
        mean_square_right_ = right;
    }

private:

    double mean_square_left_ = 0.0;
    double mean_square_right_ = 0.0;
    SidechainFilter filter_;
    double sample_rate_;
    ParamSmoother rms_coeff_;
    ParamSmoother rms_mix_;
};

struct CompressorParameters {
    float key_hp = 0.0f;       // sidechain low cut, Hz, 0 = off
    float key_lp = 0.0f;       // sidechain high cut, Hz, 0 = off
    float rms_time = 12.0f;    // ms
    float rms_mix = 0.0f;      // 0 = peak, 1 = RMS
    float range = 0.0f;        // reduction floor, dB, 0 = off
    float hold = 0.0f;         // ms
    float program = 0.0f;      // program-dependent release amount
    float stereo_link = 1.0f;  // 0 = channels apart, 1 = linked
    bool listen = false;       // hear the filtered sidechain
};

// Per-frame results of CompressorCore::process_run.
struct CompressorRun {
    static constexpr std::size_t capacity = 64;
    std::array<float, capacity> gain_left;   // linear, makeup included
    std::array<float, capacity> gain_right;
    std::array<float, capacity> side_left;   // the filtered sidechain pair
    std::array<float, capacity> side_right;
    std::array<float, capacity> listen;      // crossfade amount, valid when `listening`
    bool listening = false;                  // false: the amount is 0 in every frame
};

struct CompressorFrame {
    std::array<float, 2> input;      // the pair after the channel mode
    float gain_left;                 // linear, makeup included
    float gain_right;
    std::array<float, 2> sidechain;  // the filtered sidechain pair
    float listen;                    // sidechain-listen crossfade 0..1
};

// Feed-forward stereo compressor: one linked and two per-channel detectors blended
// by the stereo link, with a sidechain-listen crossfade. The owner applies the gains.
class CompressorCore {
public:
    CompressorCore(const CompressorSettings& settings, float sample_rate);

    void set_controls(const CompressorSettings& settings);
    // Does nothing when the same record was applied last.
    void set_parameters(const CompressorParameters& parameters);
    // Detector input mode: 1 keeps left and right apart, 0 feeds both with their mean.
    void set_channels(float target);
    void reset();
    CompressorFrame process(float left, float right);
    // Up to CompressorRun::capacity frames, exactly as process() frame by frame: left and
    // right become each frame's input pair (after the channel mode), `run` gets the rest.
    void process_run(float* left, float* right, std::size_t frames, CompressorRun& run);

    float gain_reduction_db() const { return gain_reduction_db_; }
    bool active() const { return active_; }
    float sample_rate() const { return sample_rate_; }
    const CompressorDetector& detector(std::size_t index) const { return detectors_[index]; }

private:
    void apply(const CompressorParameters& p);

    // The run's paths (compressor.cpp). The key pass leaves one of these done:
    enum class KeyDone {
        Curves,       // the linked curve values and the per-channel levels
        LinkedDb,     // the linked detector's gains in dB
        LinearGains,  // and the linear gains of the left column
    };
    struct RunScratch;
    struct SteadyKey;
    bool key_is_steady() const;
    bool fully_linked() const;
    void key_moving(float* left, float* right, RunScratch& s, CompressorRun& run);
    KeyDone key_steady(float* left, float* right, RunScratch& s, CompressorRun& run);
    KeyDone key_peak(float* left, float* right, RunScratch& s, SteadyKey& k, CompressorRun& run);
    void key_peak_linked_plain(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run);
    void key_peak_linked(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run);
    void key_peak_apart(RunScratch& s, SteadyKey& k, bool twins, CompressorRun& run);
    void key_blend_linked(float* left, float* right, RunScratch& s, SteadyKey& k, CompressorRun& run);
    void key_blend_apart(float* left, float* right, RunScratch& s, SteadyKey& k, CompressorRun& run);
    // The gains in dB after a key that left curves; each returns the reduction shown.
    float gains_linked(RunScratch& s);
    float gains_apart(RunScratch& s, const float* gr1, const float* gr2, float link);
    float gains_link_moving(RunScratch& s, const float* gr1, const float* gr2);
    void listen_run(std::size_t n, CompressorRun& run);

    float sample_rate_;
    CompressorSidechain sidechain_;
    std::array<CompressorDetector, 3> detectors_;
    ParamSmoother link_;
    ParamSmoother listen_;
    ParamSmoother channels_;
    CompressorParameters last_parameters_;
    bool parameters_applied_ = false;
    float gain_reduction_db_ = 0.0f;
    bool active_ = false;
};

}  // namespace tv::fx
