/*
 * Plays the host's side of a frame surface: the editor calls the static functions through the
 * record's pointers, and each casts its context back to this object to store the call or hand out
 * input. Scripted events go through a queue to the next poll, while a present leaves its time and
 * pixels for the getters. Test and editor may be on different threads, so one mutex guards the
 * shared state and the getters return copies.
 */
#include "surface_host.hpp"

#include <algorithm>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tv::vst3_host {

// The record holds a bare pointer to this host, so the host must stay in place and outlive the
// editor's last call.
plugin::FrameSurfaceRecord SurfaceHost::record() {
    plugin::FrameSurfaceRecord r{};
    r.version = 1;
    r.size = sizeof(plugin::FrameSurfaceRecord);
    r.context = this;
    r.present = &SurfaceHost::on_present;
    r.poll_events = &SurfaceHost::on_poll;
    r.wait_events = &SurfaceHost::on_wait;
    r.set_cursor = &SurfaceHost::on_cursor;
    return r;
}

void SurfaceHost::on_present(void* c, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
    auto* host = static_cast<SurfaceHost*>(c);
    std::lock_guard g(host->m_);
    host->presents_.push_back(Clock::now());
    // Copies w * h tightly packed words, as the buffer belongs to the caller; each frame replaces
    // the last, while the present times pile up.
    host->frame_.assign(pixels, pixels + std::size_t(w) * h);
    host->width_ = w;
    host->height_ = h;
}

std::uint32_t SurfaceHost::on_poll(void* c, plugin::FrameSurfaceEvent* out, std::uint32_t capacity) {
    auto* host = static_cast<SurfaceHost*>(c);
    std::lock_guard g(host->m_);
    ++host->polls_;
    // Joins the back of the queue, behind scripted events. x grows from 10, so the polls bring 11,
    // 12, 13, each a new position.
    if (host->stream_moves_) host->pending_.push_back({surface_pointer_moved, 0, 0, 0, host->stream_x_ += 1.0f, 300.0f});
    // What doesn't fit stays queued: a click's three events with a capacity of 2 leave the release
    // for the next poll.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(host->pending_.size(), capacity));
    std::copy_n(host->pending_.begin(), n, out);
    host->pending_.erase(host->pending_.begin(), host->pending_.begin() + n);
    return n;
}

std::uint8_t SurfaceHost::on_wait(void* c, std::uint32_t ms) {
    auto* host = static_cast<SurfaceHost*>(c);
    {
        // The lock ends before the sleep, or the test's pushes and getters would block for the
        // whole wait.
        std::lock_guard g(host->m_);
        host->waits_.push_back(ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

void SurfaceHost::on_cursor(void* c, std::uint32_t code) {
    auto* host = static_cast<SurfaceHost*>(c);
    std::lock_guard g(host->m_);
    host->cursors_.push_back(code);
}

void SurfaceHost::push(plugin::FrameSurfaceEvent event) {
    std::lock_guard g(m_);
    pending_.push_back(event);
}

void SurfaceHost::click(float x, float y) {
    // One lock for all three, so no poll or other push can come between them.
    std::lock_guard g(m_);
    pending_.push_back({surface_pointer_moved, 0, 0, 0, x, y});
    pending_.push_back({surface_button_pressed, 0, 0, 0, x, y});
    pending_.push_back({surface_button_released, 0, 0, 0, x, y});
}

void SurfaceHost::stream_moves(bool on) {
    std::lock_guard g(m_);
    stream_moves_ = on;
}

std::size_t SurfaceHost::frame_count() const {
    std::lock_guard g(m_);
    return presents_.size();
}

std::vector<SurfaceHost::Clock::time_point> SurfaceHost::presents() const {
    std::lock_guard g(m_);
    return presents_;
}

std::vector<std::uint32_t> SurfaceHost::cursors() const {
    std::lock_guard g(m_);
    return cursors_;
}

std::vector<std::uint32_t> SurfaceHost::waits() const {
    std::lock_guard g(m_);
    return waits_;
}

std::uint64_t SurfaceHost::polls() const {
    std::lock_guard g(m_);
    return polls_;
}

// The pixels, cursors, poll count and queued events stay, so write_last_frame() still works while
// frame_count() is 0.
void SurfaceHost::forget() {
    std::lock_guard g(m_);
    presents_.clear();
    waits_.clear();
}

std::vector<std::uint32_t> SurfaceHost::last_frame(std::uint32_t& width, std::uint32_t& height) const {
    std::lock_guard g(m_);
    width = width_;
    height = height_;
    return frame_;
}

bool SurfaceHost::write_last_frame(const std::filesystem::path& path) const {
    std::uint32_t w = 0, h = 0;
    // last_frame() takes the mutex, which isn't recursive, so it must not be held here.
    const std::vector<std::uint32_t> words = last_frame(w, h);
    if (words.empty()) return false;
    std::vector<std::uint8_t> rgba(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t p = words[i];
        // 0x80FF4020 becomes the bytes FF 40 20 FF: the frame's own alpha is dropped and the
        // picture is opaque.
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = 255;
    }
    // A folder that can't be made shows up as a failed write below.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return stbi_write_png(path.c_str(), int(w), int(h), 4, rgba.data(), int(w) * 4) != 0;
}

}  // namespace tv::vst3_host
