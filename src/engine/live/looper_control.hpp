#pragma once

#include <atomic>
#include <cstdint>

namespace tv::engine {

// Codes the window thread writes into `LooperControl::command`.
enum class LooperCommand : std::uint8_t { None = 0, RecordOverdub = 1, PlayStop = 2, Undo = 3, Clear = 4 };

// Codes the looper publishes in `LooperControl::state`.
enum class LooperState : std::uint8_t { Idle = 0, Recording = 1, Playing = 2, Overdubbing = 3, Stopped = 4 };

// The looper's one control block, shared by the window thread and the audio thread. The
// window writes `command` and `level`; the looper takes `command` with a swap to 0 (so
// each command applies once and the later of two wins) and writes the rest.
struct LooperControl {
    std::atomic<float> progress{0.0f};
    std::atomic<float> seconds{0.0f};
    std::atomic<float> level{0.85f};
    std::atomic<std::uint8_t> command{0};
    std::atomic<std::uint8_t> state{0};
    std::atomic<std::uint8_t> layers{0};

    void send(LooperCommand c) { command.store(static_cast<std::uint8_t>(c), std::memory_order_release); }
    LooperState current_state() const { return static_cast<LooperState>(state.load(std::memory_order_acquire)); }
};

}  // namespace tv::engine
