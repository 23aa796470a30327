#pragma once

#include "engine/live/looper_control.hpp"
#include "engine/chain/prepared_chain.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tv::audio {

using engine::LooperCommand;
using engine::LooperControl;
using engine::LooperState;

// A stereo phrase recorder with overdub and one level of undo, run as the
// chain's tap on the audio thread. All memory is allocated by the constructor;
// process never allocates, and undo either swaps list handles or restores at
// most what the current overdub changed.
class Looper final : public engine::ChainTap {
public:
    static constexpr std::uint64_t kMaxCapacity = 2'160'000;
    static constexpr std::uint64_t kBackgroundCopy = 4096;
    static constexpr std::uint64_t kShortestTake = 64;
    static constexpr float kMaxLevel = 1.5f;
    static constexpr float kOutputLimit = 1.8f;

    Looper(std::uint32_t sample_rate, std::shared_ptr<LooperControl> control);
    // Leaves its memory to the next looper of the same size (see the constructor).
    ~Looper() override;
    Looper(const Looper&) = delete;
    Looper& operator=(const Looper&) = delete;

    void process(std::span<float> left, std::span<float> right) override;
    // Closes the first recording: too short a take is discarded, otherwise both
    // ends are faded and playback starts from the top.
    void finish_recording();

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t position() const { return position_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    LooperState state() const { return state_; }
    std::uint8_t layers() const { return layers_; }
    std::span<const float> loop_left() const { return loop_left_; }
    std::span<const float> loop_right() const { return loop_right_; }
    const LooperControl& control() const { return *control_; }

private:
    void apply_command(std::uint8_t command);
    void start_overdub();
    void undo();
    void clear();
    void record(std::span<float> left, std::span<float> right);
    void play(std::span<float> left, std::span<float> right, float level);
    void overdub(std::span<float> left, std::span<float> right, float level);
    void copy_background();
    void publish();
    std::uint64_t saved() const { return saved_forward_ + saved_backward_; }
    void advance() {
        if (++position_ >= length_) position_ = 0;
    }

    std::vector<float> loop_left_, loop_right_;
    std::vector<float> undo_left_, undo_right_;
    std::shared_ptr<LooperControl> control_;
    std::uint64_t capacity_ = 0;
    std::uint64_t overdub_start_ = 0;
    std::uint64_t saved_forward_ = 0;
    std::uint64_t saved_backward_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    std::uint32_t sample_rate_ = 48000;
    bool undo_ready_ = false;
    LooperState state_ = LooperState::Idle;
    std::uint8_t layers_ = 0;
};

}  // namespace tv::audio
