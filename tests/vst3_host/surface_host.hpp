#pragma once

// The frame-surface host in memory: scripted events for the editor's polls, and a record
// of every frame, cursor and wait the editor hands back.

#include "plugin/editor_parent.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace tv::vst3_host {

// Event kinds of the frame-surface record.
inline constexpr std::uint32_t surface_pointer_moved = 1;
inline constexpr std::uint32_t surface_button_pressed = 2;
inline constexpr std::uint32_t surface_button_released = 3;

class SurfaceHost {
public:
    using Clock = std::chrono::steady_clock;

    // The record handed to attach; its context is this host.
    plugin::FrameSurfaceRecord record();

    void push(plugin::FrameSurfaceEvent event);
    // A press and release of the primary button at a point, after a move there.
    void click(float x, float y);
    // A pointer move in every poll while on.
    void stream_moves(bool on);

    std::size_t frame_count() const;
    std::vector<Clock::time_point> presents() const;
    std::vector<std::uint32_t> cursors() const;
    std::vector<std::uint32_t> waits() const;
    std::uint64_t polls() const;
    // Forgets the frames and waits recorded so far.
    void forget();
    // The last frame's pixels (0xAARRGGBB words) and size.
    std::vector<std::uint32_t> last_frame(std::uint32_t& width, std::uint32_t& height) const;
    // Writes the last frame as a PNG; false when there is none or the write fails.
    bool write_last_frame(const std::filesystem::path& path) const;

private:
    static void on_present(void* c, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h);
    static std::uint32_t on_poll(void* c, plugin::FrameSurfaceEvent* out, std::uint32_t capacity);
    static std::uint8_t on_wait(void* c, std::uint32_t ms);
    static void on_cursor(void* c, std::uint32_t code);

    mutable std::mutex m_;
    std::vector<plugin::FrameSurfaceEvent> pending_;
    bool stream_moves_ = false;
    float stream_x_ = 10.0f;
    std::vector<Clock::time_point> presents_;
    std::vector<std::uint32_t> frame_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint32_t> cursors_;
    std::vector<std::uint32_t> waits_;
    std::uint64_t polls_ = 0;
};

}  // namespace tv::vst3_host
