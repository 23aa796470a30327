/*
 * Records a stereo phrase, loops it, adds layers and can take the last layer back. Each process
 * call takes the pending command, lets the current state handle the chunk, moves the undo snapshot
 * on by a bounded step and publishes the figures. The snapshot grows from two sides: overdub saves
 * frames going forward from where it began, and copy_background goes backward from the same point.
 * Once both counts add up to the loop's length, undo can swap buffers instead of copying.
 */
#include "audio/session/looper.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <cmath>
#include <utility>

namespace tv::audio {
namespace {

float clamp_output(float v) { return std::clamp(v, -Looper::kOutputLimit, Looper::kOutputLimit); }

// The lists of the last looper that went, for the next one: clearing memory
// already paged in is many times faster than paging in 35 MB afresh, which
// a new session (a settings change) would wait for in silence. Taken and
// filled off the audio thread only.
struct SpareLists {
    std::mutex mutex;
    std::array<std::vector<float>, 4> lists;
};

// Never destroyed: a stream thread left behind on a stalled device may end, and free its
// looper, after the program's exit has run the destructors of statics.
SpareLists& spare_lists() {
    static SpareLists* const spares = new SpareLists;
    return *spares;
}

}  // namespace

Looper::Looper(std::uint32_t sample_rate, std::shared_ptr<LooperControl> control)
    : control_(control ? std::move(control) : std::make_shared<LooperControl>()) {
    sample_rate_ = std::max<std::uint32_t>(sample_rate, 8000);
    // Below 48000 Hz the loop holds 45 seconds, such as 1,984,500 frames at 44100; from there up
    // it holds 2,160,000 frames, which is 45 seconds at 48000 but 22.5 at 96000.
    capacity_ = sample_rate_ < 48000 ? std::uint64_t{sample_rate_} * 45 : kMaxCapacity;
    std::array<std::vector<float>*, 4> mine{&loop_left_, &loop_right_, &undo_left_, &undo_right_};
    {
        SpareLists& spares = spare_lists();
        std::lock_guard lock(spares.mutex);
        // The four lists are stored together, so the first one's size speaks for all. Moving them
        // out leaves the spares empty, and a second looper built meanwhile allocates its own.
        if (spares.lists[0].size() == capacity_) {
            for (std::size_t i = 0; i < mine.size(); ++i) *mine[i] = std::move(spares.lists[i]);
        }
    }
    for (std::vector<float>* list : mine) {
        if (list->size() == capacity_) std::fill(list->begin(), list->end(), 0.0f);
        else list->assign(capacity_, 0.0f);
    }
}

Looper::~Looper() {
    if (loop_left_.empty()) return;
    SpareLists& spares = spare_lists();
    std::lock_guard lock(spares.mutex);
    spares.lists = {std::move(loop_left_), std::move(loop_right_), std::move(undo_left_), std::move(undo_right_)};
}

void Looper::process(std::span<float> left, std::span<float> right) {
    // Reading and resetting in one exchange applies a command once and loses none that arrives
    // between the two.
    apply_command(control_->command.exchange(0, std::memory_order_acq_rel));

    float level = control_->level.load(std::memory_order_relaxed);
    level = std::isnan(level) ? 0.0f : std::min(std::max(level, 0.0f), kMaxLevel);

    const std::size_t frames = std::min(left.size(), right.size());
    left = left.first(frames);
    right = right.first(frames);
    switch (state_) {
        case LooperState::Recording: record(left, right); break;
        case LooperState::Playing: play(left, right, level); break;
        case LooperState::Overdubbing: overdub(left, right, level); break;
        case LooperState::Idle:
        case LooperState::Stopped: break;
    }
    // Runs after the state's own work, so its count already includes the frames this chunk's
    // overdub saved. It also runs while playing or stopped, which completes a snapshot after the
    // overdub has ended.
    copy_background();
    publish();
}

void Looper::apply_command(std::uint8_t command) {
    switch (static_cast<LooperCommand>(command)) {
        case LooperCommand::RecordOverdub:
            switch (state_) {
                case LooperState::Idle:
                    length_ = 0;
                    position_ = 0;
                    layers_ = 1;
                    undo_ready_ = false;
                    state_ = LooperState::Recording;
                    break;
                case LooperState::Recording: finish_recording(); break;
                case LooperState::Playing:
                case LooperState::Stopped: start_overdub(); break;
                // undo_ready_ stays set, so the layer can still be undone after the overdub.
                case LooperState::Overdubbing: state_ = LooperState::Playing; break;
            }
            break;
        case LooperCommand::PlayStop:
            switch (state_) {
                case LooperState::Idle: break;
                case LooperState::Recording: finish_recording(); break;
                case LooperState::Playing:
                case LooperState::Overdubbing:
                    state_ = LooperState::Stopped;
                    position_ = 0;
                    break;
                case LooperState::Stopped:
                    if (length_ > 0) {
                        position_ = 0;
                        state_ = LooperState::Playing;
                    }
                    break;
            }
            break;
        case LooperCommand::Undo: undo(); break;
        case LooperCommand::Clear: clear(); break;
        case LooperCommand::None: break;
    }
}

// A new overdub gives up the previous snapshot, which leaves one level of undo. The counts restart
// together with overdub_start_, since the three say which frames of the undo lists belong to this
// overdub.
void Looper::start_overdub() {
    if (length_ == 0) return;
    overdub_start_ = position_;
    saved_forward_ = saved_backward_ = 0;
    undo_ready_ = true;
    state_ = LooperState::Overdubbing;
    layers_ = static_cast<std::uint8_t>(std::min(layers_ + 1, 255));
}

void Looper::undo() {
    if (!undo_ready_ || length_ == 0) return;
    if (saved() >= length_) {
        // The snapshot covers the whole loop: trade buffers instead of copying.
        loop_left_.swap(undo_left_);
        loop_right_.swap(undo_right_);
    } else {
        // Only what the overdub itself passed over has changed.
        std::uint64_t i = overdub_start_ % length_;
        // With a length of 10000, a start of 9990 and 20 saved frames, this restores 9990 to 9999
        // and then 0 to 9.
        for (std::uint64_t k = 0; k < saved_forward_; ++k) {
            loop_left_[i] = undo_left_[i];
            loop_right_[i] = undo_right_[i];
            if (++i == length_) i = 0;
        }
    }
    // The snapshot is spent: after a swap the undo lists hold the removed layer, so a second undo
    // must not run.
    undo_ready_ = false;
    saved_forward_ = saved_backward_ = 0;
    layers_ = std::max<std::uint8_t>(layers_ - 1, 1);
    if (state_ == LooperState::Overdubbing) state_ = LooperState::Playing;
}

void Looper::clear() {
    layers_ = 0;
    undo_ready_ = false;
    state_ = LooperState::Idle;
    saved_forward_ = saved_backward_ = length_ = position_ = 0;
}

void Looper::finish_recording() {
    if (length_ < kShortestTake) {
        state_ = LooperState::Idle;
        layers_ = 0;
        length_ = 0;
        position_ = 0;
        return;
    }
    std::uint64_t fade = static_cast<std::uint64_t>(static_cast<double>(sample_rate_) * 0.004);
    // 4 ms is 192 frames at 48000 Hz. An eighth of the take caps it, so the shortest take of 64
    // frames fades 8 at each end and the ramps cannot overlap.
    fade = fade < 8 ? 8 : std::min(fade, length_ / 8);
    for (std::uint64_t j = 0; j < fade; ++j) {
        const float g = static_cast<float>(j) / static_cast<float>(fade);
        loop_left_[j] *= g;
        loop_right_[j] *= g;
        loop_left_[length_ - 1 - j] *= g;
        loop_right_[length_ - 1 - j] *= g;
    }
    position_ = 0;
    state_ = LooperState::Playing;
}

void Looper::record(std::span<float> left, std::span<float> right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (position_ >= capacity_) {
            // Full: the loop closes now and plays from the next chunk on.
            finish_recording();
            return;
        }
        loop_left_[position_] = left[i];
        loop_right_[position_] = right[i];
        ++position_;
        length_ = position_;
    }
}

void Looper::play(std::span<float> left, std::span<float> right, float level) {
    if (length_ == 0) return;
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = clamp_output(loop_left_[position_] * level + left[i]);
        right[i] = clamp_output(loop_right_[position_] * level + right[i]);
        advance();
    }
}

void Looper::overdub(std::span<float> left, std::span<float> right, float level) {
    if (length_ == 0) return;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float a = loop_left_[position_];
        const float b = loop_right_[position_];
        // The old frame must be saved before the write below replaces it. Saving stops once the
        // snapshot is whole: on a second lap the loop already holds this overdub's own sound,
        // which would spoil the undo.
        if (saved() < length_) {
            undo_left_[position_] = a;
            undo_right_[position_] = b;
            ++saved_forward_;
        }
        // The loop takes the raw input, so these writes come before left and right are replaced by
        // the mix; the playback level stays out of the recording.
        loop_left_[position_] = clamp_output(a + left[i]);
        loop_right_[position_] = clamp_output(b + right[i]);
        left[i] = clamp_output(a * level + left[i]);
        right[i] = clamp_output(b * level + right[i]);
        advance();
    }
}

void Looper::copy_background() {
    if (!undo_ready_ || length_ == 0 || saved() >= length_) return;
    // Walks backwards from just before the overdub's start, so it never meets
    // samples the overdub has already changed.
    const std::uint64_t count = std::min(length_ - saved(), kBackgroundCopy);
    // Adding length_ first keeps the unsigned value from wrapping below zero: a start of 0 in a
    // loop of 10000 gives 9999, and 5903 once 4096 frames are saved.
    std::uint64_t i = (overdub_start_ % length_ + length_ - 1 - saved_backward_) % length_;
    for (std::uint64_t k = 0; k < count; ++k) {
        undo_left_[i] = loop_left_[i];
        undo_right_[i] = loop_right_[i];
        i = i == 0 ? length_ - 1 : i - 1;
    }
    saved_backward_ += count;
}

void Looper::publish() {
    float progress = 0.0f;
    if (state_ == LooperState::Recording) {
        progress = static_cast<float>(static_cast<double>(position_) / static_cast<double>(std::max<std::uint64_t>(capacity_, 1)));
    } else if (state_ != LooperState::Idle && length_ > 0) {
        progress = static_cast<float>(static_cast<double>(position_) / static_cast<double>(length_));
    }
    const double seconds = static_cast<double>(length_) / static_cast<double>(sample_rate_);
    control_->progress.store(std::min(progress, 1.0f), std::memory_order_relaxed);
    control_->seconds.store(seconds > 0.0 ? static_cast<float>(seconds) : 0.0f, std::memory_order_relaxed);
    // Stored with release after the relaxed figures, so a reader that acquires the state sees
    // progress and seconds at least as new as it.
    control_->state.store(static_cast<std::uint8_t>(state_), std::memory_order_release);
    control_->layers.store(layers_, std::memory_order_release);
}

}  // namespace tv::audio
