#pragma once

#include "editor/editor_painter.hpp"
#include "plugin/editor_session.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tv::editor {

inline constexpr std::chrono::nanoseconds frame_interval{16'000'000};
// Without a frame due the loop looks at the plug-in's state as often as moving levels are
// drawn; a hidden window, which draws nothing, wakes for its window's events and looks for
// the end of the session this often.
inline constexpr std::chrono::nanoseconds idle_wait_cap{33'000'000};
inline constexpr std::chrono::nanoseconds hidden_wait_cap{100'000'000};
// Woken by the plug-in's changes (the host's timer ticks), the loop looks by itself only
// when something is due, and otherwise once a second.
inline constexpr std::chrono::nanoseconds woken_wait_cap{1'000'000'000};
inline constexpr float min_content_scale = 0.5f;
inline constexpr float max_content_scale = 4.0f;

float clamp_content_scale(float scale);

// How long the loop waits after an iteration: after a paint it keeps frames 16 ms apart
// (later when the interface asked for a later frame), without one it wakes at the
// interface's next frame or after 33 ms; never longer than 33 ms. A hidden window waits
// 100 ms. Woken by changes, both wait at most a second instead.
std::chrono::nanoseconds loop_wait(bool painted, std::chrono::nanoseconds since_iteration_start,
                                   std::optional<std::chrono::nanoseconds> until_redraw, bool hidden = false,
                                   bool woken = false);
// The child window's size for a view of `view` pixels in a parent of `parent`: the view,
// cut to the parent once the parent is laid out. A parent with a side of one pixel or none
// is not laid out yet (a host's container before its first allocation).
std::pair<std::uint32_t, std::uint32_t> fit_to_parent(std::pair<std::uint32_t, std::uint32_t> view,
                                                      std::pair<std::uint32_t, std::uint32_t> parent);
// A frame-surface wait in whole milliseconds, rounded up, 1..100.
std::uint32_t surface_wait_ms(std::chrono::nanoseconds wait);

// What one loop iteration did, for tests.
struct LoopCounters {
    std::uint64_t iterations = 0;
    // Read while the loop runs:
    std::atomic<std::uint64_t> frames{0};     // frames drawn
    std::atomic<std::uint64_t> presented{0};  // frames sent to the window (an unchanged picture is not)
    std::atomic<std::uint64_t> hidden_iterations{0};  // iterations that drew nothing: nothing could be seen
    std::atomic<std::uint64_t> uploaded_bytes{0};     // pixel bytes sent to an X11 child window
    std::uint32_t width = 0;   // physical pixels of the last frame
    std::uint32_t height = 0;
    float scale = 1.0f;
};

// The editor's window on its worker thread: the target (the X11 child window or the
// host's frame surface), the kit context, the CPU renderer and the pixel buffer, drawn
// through the painter.
class EditorLoopWindow final : public plugin::EditorWindow {
public:
    explicit EditorLoopWindow(std::unique_ptr<EditorPainter> painter) : painter_(std::move(painter)) {}
    ~EditorLoopWindow() override;

    void run(plugin::EditorChannel& events, const plugin::EditorStart& start) override;

    const LoopCounters& counters() const { return counters_; }
    EditorPainter* painter() { return painter_.get(); }

private:
    std::unique_ptr<EditorPainter> painter_;
    LoopCounters counters_;
};

// The hook the bundle registers: each editor gets a painter over the plug-in's link with
// the desktop's file dialogs, drawn by `drawer` (the interim shell when empty).
plugin::EditorWindowHook make_editor_window_hook(ShellDrawer drawer = {});

}  // namespace tv::editor
