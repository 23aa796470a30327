#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::fx {

// Controls of one modulation core. Every setter of the core sanitises the
// caller's copy in place, so the caller sees what is in use.
struct ModulationSettings {
    std::uint64_t voices = 3;
    float rate_hz = 0.8f;
    float depth = 0.5f;
    float spread = 0.7f;
    float mix = 0.35f;
    float base_delay_ms = 14.0f;
    float excursion_ms = 6.0f;

    static constexpr std::uint64_t kMaxVoices = 4;

    // Non-finite values take their default, then everything is clamped.
    void sanitize();
};

// One channel of a multi-voice modulated delay: up to four Catmull-Rom read
// heads swing around stretched copies of the base delay on one sine LFO.
class ModulationVoices {
public:
    // Engine constructor: at least 1000 Hz, a 60 ms (+8 samples) history.
    ModulationVoices(ModulationSettings& settings, float sample_rate);

    // Graph constructor: the history length comes from the storage plan.
    static ModulationVoices with_history(std::size_t history_length, float sample_rate, ModulationSettings& settings);

    // Depth and mix glide towards the new values; the rest changes at once.
    void apply_settings(ModulationSettings& settings);
    void apply_settings_snapped(ModulationSettings& settings);

    void reset();

    // In place, first `count` samples.
    void process_block(float* samples, std::size_t count);

    const ModulationSettings& settings() const { return settings_; }
    std::size_t history_length() const { return history_.size(); }
    std::size_t nonzero() const { return nonzero_; }
    float sample_rate() const { return sample_rate_; }
    float depth_current() const { return depth_current_; }
    float mix_current() const { return mix_current_; }
    float lfo_phase() const { return lfo_phase_; }

private:
    struct HistoryTag {};
    ModulationVoices(HistoryTag, std::size_t history_length, float sample_rate, float coeff_rate,
                     ModulationSettings& settings);

    std::vector<float> history_;
    std::size_t nonzero_ = 0;
    std::size_t write_index_ = 0;
    ModulationSettings settings_;
    float lfo_phase_ = 0.0f;
    float sample_rate_ = 1000.0f;
    float depth_current_ = 0.0f;
    float depth_target_ = 0.0f;
    float depth_coeff_ = 1.0f;
    float mix_current_ = 0.0f;
    float mix_target_ = 0.0f;
    float mix_coeff_ = 1.0f;
};

}  // namespace tv::fx
