#pragma once

// The session's own part of the delay from the guitar to the ear, measured on
// the audio thread at every pull: how long the block's oldest sample waited in
// the capture ring beyond the block itself (its surplus, with the age of the
// newest input), what the output device held before the block (its delay as
// the device reports it, less the block just written) and the block. The
// means over a quarter second are packed in one word, which the renderer
// publishes in one atomic store: any thread reads a consistent set without a
// lock.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tv::audio {

struct DelayFigures {
    std::uint32_t capture_surplus = 0;  // frames
    std::uint32_t output_queue = 0;     // frames; 0 when the device cannot say
    std::uint32_t block = 0;            // frames
    bool output_known = false;          // the device reported its queue
    std::uint32_t whole() const { return capture_surplus + output_queue + block; }
    bool operator==(const DelayFigures&) const = default;
};

class DelayMeter {
public:
    explicit DelayMeter(std::uint32_t sample_rate) : window_frames_(std::max<std::uint32_t>(sample_rate / 4, 1)) {}

    // One pull of `block` frames; `queued` is the output's delay after its last
    // write (-1: unknown), which holds the block written then. True when a
    // quarter second closed and word() holds its figures.
    bool add(std::uint64_t surplus, std::int64_t queued, std::uint64_t block) {
        surplus_sum_ += surplus;
        if (queued >= 0) {
            queue_sum_ += std::uint64_t(queued) > block ? std::uint64_t(queued) - block : 0;
            ++queue_pulls_;
        }
        block_sum_ += block;
        ++pulls_;
        frames_ += block;
        if (frames_ < window_frames_) return false;
        close_window();
        return true;
    }

    // The last quarter second's figures, packed; 0 before one has passed.
    std::uint64_t word() const { return word_; }

    static constexpr std::uint64_t kFieldMask = (std::uint64_t(1) << 20) - 1;

    static std::uint64_t pack(const DelayFigures& f) {
        auto field = [](std::uint32_t v) { return std::min<std::uint64_t>(v, kFieldMask); };
        return (std::uint64_t(1) << 63) | (std::uint64_t(f.output_known) << 62) | field(f.capture_surplus) |
               (field(f.output_queue) << 20) | (field(f.block) << 40);
    }
    static std::optional<DelayFigures> unpack(std::uint64_t word) {
        if ((word >> 63) == 0) return std::nullopt;
        return DelayFigures{std::uint32_t(word & kFieldMask), std::uint32_t((word >> 20) & kFieldMask),
                            std::uint32_t((word >> 40) & kFieldMask), ((word >> 62) & 1) != 0};
    }

private:
    void close_window() {
        const DelayFigures f{std::uint32_t(surplus_sum_ / pulls_),
                             queue_pulls_ > 0 ? std::uint32_t(queue_sum_ / queue_pulls_) : 0,
                             std::uint32_t(block_sum_ / pulls_), queue_pulls_ > 0};
        word_ = pack(f);
        surplus_sum_ = queue_sum_ = block_sum_ = 0;
        pulls_ = queue_pulls_ = frames_ = 0;
    }

    std::uint64_t window_frames_;
    std::uint64_t surplus_sum_ = 0, queue_sum_ = 0, block_sum_ = 0;
    std::uint64_t pulls_ = 0, queue_pulls_ = 0, frames_ = 0;
    std::uint64_t word_ = 0;
};

}  // namespace tv::audio
