#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tv::fx {

struct LimiterSettings {
    float trim_db = 0.0f;
    float ceiling_db = -1.0f;
    float release_ms = 75.0f;
    float hold_ms = 0.0f;
    float program = 0.35f;
    float transient_link = 1.0f;
    float release_link = 1.0f;
    float contour = 0.65f;

    // Every value in its range; a non-finite value takes its default.
    LimiterSettings clamped() const;

    bool operator==(const LimiterSettings&) const = default;
};

// Stereo lookahead limiter that keeps the reconstructed (inter-sample) peak of
// its output under the ceiling. Works in blocks of 128 frames; the output is the
// input 384 frames late, times a gain that moves between block gains along the
// contour curve. The blocks start at the first sound after rest (a new or reset
// limiter, or one that has been fully let go through a long silence), so how
// much silence came before never changes what the sound comes out as.
class LimiterState {
public:
    static constexpr std::size_t block_frames = 128;
    static constexpr std::size_t latency_frames = 384;
    static constexpr std::size_t window_frames = 129;
    static constexpr std::size_t phases = 8;
    // Silent frames after which every part of the state is back at rest once the
    // gains are: the window and the delay line empty, all 8 block slots renewed.
    static constexpr std::size_t rest_frames = 2048;

    LimiterState(const LimiterSettings& settings, float sample_rate);

    void apply_params(const LimiterSettings& settings);
    void reset();
    std::pair<float, float> process_frame(float left, float right);

    const LimiterSettings& settings() const { return settings_; }
    float sample_rate() const { return sample_rate_; }
    float ceiling() const { return ceiling_; }
    // Frames among the last 129 that carry signal; 0 means no reconstruction work.
    std::uint32_t window_active() const { return window_active_; }
    std::pair<float, float> final_gains() const { return {final_left_, final_right_}; }
    // At rest: silent frames pass without moving the block clock.
    bool resting() const { return resting_; }

private:
    // Window entries keep the two parts of each sample that go with different
    // block gains: the frame minus its contoured part, and the contoured part.
    struct WindowEntry {
        float rest_left, contoured_left, rest_right, contoured_right;
    };
    struct DelayEntry {
        float left, right, contoured_left, contoured_right;
    };
    struct BlockSlot {
        float target_left, target_right, final_left, final_right;
    };
    struct Reconstruction {
        float peak_left, peak_right;
        bool previous, current, next;
    };

    Reconstruction reconstruct(const WindowEntry& entry, bool has_signal, bool small, std::size_t split);
    void set_ceiling(float ceiling);
    void finalise(BlockSlot& slot);
    void step_trim();
    // After a silent frame: back at rest when everything the next sound meets
    // is what a reset would leave.
    void note_silence();
    BlockSlot& slot(std::uint64_t block) { return slots_[block & 7u]; }

    // Sums of the window against the table: per phase, the previous and the
    // current block's parts (64 floats out).
    using WindowSums = void (*)(const float* entries, const float* table, std::size_t split, float* out);

    const float* table_;  // 129 rows x 8 phases, row-major, shared read-only
    WindowSums window_sums_;
    alignas(32) std::array<WindowEntry, 2 * window_frames> window_{};
    std::array<std::uint8_t, window_frames> window_signal_{};
    std::uint32_t window_index_ = 0;
    std::uint32_t window_active_ = 0;
    // Frames in a row (up to a window) whose samples all stay within quiet_limit_: a
    // window of those reconstructs under the ceiling for sure, so it needs no sums.
    std::uint32_t quiet_run_ = 0;
    float quiet_limit_ = 0.0f;
    float table_gain_ = 1.0f;  // the largest sum of magnitudes over one phase of the table
    LimiterSettings settings_;
    std::array<DelayEntry, latency_frames> delay_{};
    std::array<BlockSlot, 8> slots_{};
    std::uint64_t clock_ = 0;
    std::uint32_t silent_run_ = 0;
    bool resting_ = true;
    float final_left_ = 1.0f;
    float final_right_ = 1.0f;
    std::uint32_t hold_left_ = 0;
    std::uint32_t hold_right_ = 0;
    float env_left_ = 0.0f;
    float env_right_ = 0.0f;
    float sample_rate_;
    float block_ms_;
    float block_env_coeff_;
    float trim_gain_;
    float trim_target_;
    float trim_coeff_;
    float ceiling_;
};

}  // namespace tv::fx
