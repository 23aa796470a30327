#include "editor/editor_loop.hpp"

#include "app/platform/desktop_file_dialogs.hpp"
#include "app/storage/theme_prefs.hpp"
#include "editor/child_window.hpp"
#include "editor/frame_surface.hpp"
#include "editor/image_bands.hpp"
#include "editor/render_workers.hpp"
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "raster/imgui_frame.hpp"
#include "raster/renderer.hpp"
#include "raster/surface.hpp"
#include "ui/memory/host_flags.hpp"


#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace tv::editor {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr std::uint32_t max_surface_wait_ms = 100;

// Shut-down of every exit path: the open gesture ends, an open file dialog is taken off
// the screen and its thread joined, then the window goes.
void shut_down(EditorPainter& painter, std::optional<ChildWindow>& child) {
    painter.release_gesture();
    painter.close_jobs();
    if (child) {
        (void)child->release_focus();
        child.reset();
    }
}

}  // namespace

float clamp_content_scale(float scale) {
    if (!std::isfinite(scale)) return 1.0f;
    return std::clamp(scale, min_content_scale, max_content_scale);
}

nanoseconds loop_wait(bool painted, nanoseconds since_start, std::optional<nanoseconds> until_redraw, bool hidden,
                      bool woken) {
    const nanoseconds cap = woken ? woken_wait_cap : idle_wait_cap;
    if (hidden) return woken ? woken_wait_cap : hidden_wait_cap;
    nanoseconds wait{0};
    if (painted) {
        const nanoseconds budget = since_start < frame_interval ? frame_interval - since_start : nanoseconds{0};
        wait = until_redraw ? std::max(budget, std::max(*until_redraw, nanoseconds{0})) : budget;
    } else {
        wait = until_redraw ? std::max(*until_redraw, nanoseconds{0}) : cap;
    }
    return std::min(wait, cap);
}

std::pair<std::uint32_t, std::uint32_t> fit_to_parent(std::pair<std::uint32_t, std::uint32_t> view,
                                                      std::pair<std::uint32_t, std::uint32_t> parent) {
    const std::uint32_t width = std::max<std::uint32_t>(view.first, 1);
    const std::uint32_t height = std::max<std::uint32_t>(view.second, 1);
    if (parent.first <= 1 || parent.second <= 1) return {width, height};
    return {std::min(width, parent.first), std::min(height, parent.second)};
}

std::uint32_t surface_wait_ms(nanoseconds wait) {
    // Rounded up: a wait cut to whole milliseconds below would let frames come faster than 16 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 1, max_surface_wait_ms));
}

EditorLoopWindow::~EditorLoopWindow() {
    // A window dropped without running (a closed session) still lets its jobs go first.
    if (painter_) painter_->close_jobs();
}

void EditorLoopWindow::run(plugin::EditorChannel& events, const plugin::EditorStart& start) {
    EditorPainter& painter = *painter_;
    std::optional<ChildWindow> child;
    std::optional<FrameSurface> surface;
    if (events.closed()) return shut_down(painter, child);

    // The size the host gave the view; the child follows the parent's layout within it.
    std::pair<std::uint32_t, std::uint32_t> view{std::max<std::uint32_t>(start.width, 1), std::max<std::uint32_t>(start.height, 1)};
    std::uint32_t width = view.first;
    std::uint32_t height = view.second;
    if (const auto* record = std::get_if<plugin::FrameSurfaceRecord>(&start.parent)) {
        surface.emplace(*record);
    } else {
        const std::uint64_t window = std::get<plugin::X11Parent>(start.parent).window;
        if (window > std::numeric_limits<std::uint32_t>::max()) return shut_down(painter, child);
        auto attached = xembed_attach(static_cast<std::uint32_t>(window), width, height);
        if (!attached) return shut_down(painter, child);
        child.emplace(std::move(*attached));
        std::tie(width, height) = fit_to_parent(view, child->parent_size());
        if (child->size() != std::pair{width, height}) (void)child->resize(width, height);
        (void)child->set_keyboard_input(true);
    }

    kit::Context context;
    raster::Renderer renderer(child.has_value());
    // The frame's parallel loops run on the process's few render threads, which sleep
    // between loops: a pool as wide as the machine would cost more than a changed control.
    const std::shared_ptr<raster::JobPool> workers = hold_render_workers();
    renderer.set_job_pool(workers.get());
    raster::ImGuiFrameAdapter adapter;
    raster::FrameInput drawn;
    const Clock::time_point started = Clock::now();
    float scale = clamp_content_scale(start.scale);
    bool focused = true;
    std::optional<bool> focus_given;
    bool painted_once = false;
    bool shown_once = false;
    std::optional<Clock::time_point> redraw_at;
    // The size of the last picture sent; none until one is, or after the window lost it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> presented_size;
    std::uint64_t atlas_generation = 0;

    while (!events.closed()) {
        const Clock::time_point now = Clock::now();
        ++counters_.iterations;
        events.take_wake();
        bool stop = false;
        while (auto event = events.try_receive()) {
            switch (event->kind) {
                case plugin::EditorEventKind::Resize:
                    view = {std::max<std::uint32_t>(event->width, 1), std::max<std::uint32_t>(event->height, 1)};
                    std::tie(width, height) = child ? fit_to_parent(view, child->parent_size()) : view;
                    if (child) (void)child->resize(width, height);
                    break;
                case plugin::EditorEventKind::ContentScale: scale = clamp_content_scale(event->scale); break;
                case plugin::EditorEventKind::Focus: focused = event->focused; break;
                case plugin::EditorEventKind::Close: stop = true; break;
            }
            redraw_at = now;
            if (stop || events.closed()) break;
        }
        if (stop || events.closed() || events.sender_gone()) break;

        RawInput input;
        bool changed = false;
        bool usable = true;
        if (surface) {
            input = surface->take_input();
            if (const auto dark = surface->take_pending_dark()) {
                ui::store_host_dark(context, *dark);
                changed = true;
            }
            if (const auto language = surface->take_pending_language()) {
                ui::store_host_language(context, static_cast<std::uint32_t>(*language));
                changed = true;
            }
        } else {
            auto pumped = child->pump_events(scale);
            if (pumped) {
                input = std::move(*pumped);
                changed = child->take_redraw_request();
                // The parent laid out or resized since: a whole frame at the new size.
                if (const auto fitted = fit_to_parent(view, child->parent_size()); fitted != std::pair{width, height}) {
                    std::tie(width, height) = fitted;
                    (void)child->resize(width, height);
                    changed = true;
                }
            } else {
                usable = false;  // a lost connection or window: nothing to draw into
            }
        }

        bool painted = false;
        bool hidden = false;
        // Nothing of a hidden window can be seen: it draws again, whole, once it can be.
        if (usable && child && child->hidden()) {
            usable = false;
            hidden = true;
            presented_size.reset();
            ++counters_.hidden_iterations;
        }
        events.set_hidden(hidden);
        if (usable) {
            const bool due = redraw_at && now >= *redraw_at;
            if (due) redraw_at.reset();
            const bool paint =
                painter.needs_redraw() || changed || due || !painted_once || !input.frame.events.empty();
            if (paint) {
                painted = true;
                painter.prepare_frame(context);
                painted_once = true;
                if (child && child->size() != std::pair{width, height}) (void)child->resize(width, height);

                kit::FrameInput& frame = input.frame;
                frame.time = std::chrono::duration<double>(Clock::now() - started).count();
                frame.viewport.size = {static_cast<float>(width) / scale, static_cast<float>(height) / scale};
                frame.viewport.pixels_per_point = scale;
                if (focus_given != focused) {
                    frame.events.insert(frame.events.begin(), kit::WindowFocusEvent{focused});
                    focus_given = focused;
                }
                // The views keep what they measure only from a frame they draw: the first
                // frame is drawn once unseen, so that the first one shown is the settled one.
                if (!shown_once) {
                    kit::FrameInput unseen;
                    unseen.time = frame.time;
                    unseen.viewport = frame.viewport;
                    unseen.events = frame.events;
                    context.run_frame(std::move(unseen), [&](kit::Context& c) { painter.sync(c); });
                    frame.events.clear();  // taken by the unseen frame
                    shown_once = true;
                }
                const kit::FrameOutput output =
                    context.run_frame(std::move(frame), [&](kit::Context& c) { painter.sync(c); });
                drawn.primitives.clear();
                drawn.textures = {};
                // A rebuilt atlas can come back in the same memory at the same size: its
                // generation, not its address, says the glyphs moved.
                if (const auto generation = context.fonts().atlas_generation(); generation != atlas_generation) {
                    adapter.invalidate_atlas();
                    atlas_generation = generation;
                }
                context.read_drawn_frame(
                    [&](const ImDrawData& data, ImFontAtlas& atlas) { adapter.convert(data, atlas, drawn); });

                // The renderer's own frame is what is sent: copying it to a buffer of ours
                // first would cost a copy of every covered tile each frame.
                renderer.render_frame_tiles(width, height, drawn.primitives, drawn.textures, drawn.pixels_per_point);
                const std::span<const std::uint32_t> pixels = renderer.frame();
                // The renderer's dirty tiles are exactly the pixels that changed since its last
                // frame; a window that lost its picture (exposed, shown again, resized) gets it whole.
                const bool whole = changed || presented_size != std::pair{width, height};
                if (surface) {
                    if (whole || renderer.counters().composed_tiles != 0) {
                        surface->present(pixels, width, height);
                        ++counters_.presented;
                    }
                    surface->update_cursor(output.cursor);
                    presented_size = std::pair{width, height};
                } else {
                    ChildResult<void> sent;
                    bool sending = true;
                    if (whole) {
                        sent = child->present(pixels);
                    } else {
                        const std::vector<PixelRect> rects =
                            flagged_tile_rects(renderer.tile_flags(), renderer.tiles_x(), renderer.tiles_y(),
                                               static_cast<std::uint32_t>(raster::TILE_SIZE), width, height,
                                               raster::Renderer::kDirty);
                        sending = !rects.empty();
                        if (sending) sent = child->present_rects(pixels, rects);
                    }
                    if (sending) ++counters_.presented;
                    presented_size = sent ? std::optional(std::pair{width, height}) : std::nullopt;
                    counters_.uploaded_bytes = child->uploaded_bytes();
                }
                ++counters_.frames;
                counters_.width = width;
                counters_.height = height;
                counters_.scale = scale;

                redraw_at.reset();
                if (output.redraw_after && std::isfinite(*output.redraw_after)) {
                    const double seconds = std::max(*output.redraw_after, 0.0);
                    if (seconds < 3600.0) {
                        redraw_at = now + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds));
                    }
                }
            }
        }
        if (events.closed()) break;

        const Clock::time_point after = Clock::now();
        // The host's timer wakes an embedded window when the plug-in's state changes; the
        // frame surface's host and a host without a timer are looked at as often as levels move.
        const bool woken = child.has_value() && events.ticking();
        std::optional<Clock::time_point> look_at = redraw_at;
        if (woken && !hidden) {
            if (const auto at = painter.next_look()) look_at = look_at ? std::min(*look_at, *at) : *at;
        }
        std::optional<nanoseconds> until_redraw;
        if (look_at) until_redraw = std::chrono::duration_cast<nanoseconds>(*look_at - after);
        const nanoseconds wait = loop_wait(painted, after - now, until_redraw, hidden, woken);
        if (wait.count() == 0) continue;
        if (surface) {
            surface->wait(surface_wait_ms(wait));
        } else {
            const auto ns = std::chrono::ceil<std::chrono::milliseconds>(wait).count() * 1'000'000;
            (void)child->wait_readable(static_cast<std::uint64_t>(ns / 1'000'000'000),
                                       static_cast<std::uint32_t>(ns % 1'000'000'000), events.wake_fd());
        }
    }
    shut_down(painter, child);
}

plugin::EditorWindowHook make_editor_window_hook(ShellDrawer drawer) {
    set_base_theme_prefs(app::load_theme_prefs());
    return [drawer = std::move(drawer)](std::shared_ptr<plugin::EditorLink> link) -> std::unique_ptr<plugin::EditorWindow> {
        if (!link) return nullptr;
        auto painter = std::make_unique<EditorPainter>(
            std::make_shared<PluginLinkPort>(std::move(link)),
            [] { return std::make_shared<app::DesktopFileDialogs>(); }, drawer);
        return std::make_unique<EditorLoopWindow>(std::move(painter));
    };
}

}  // namespace tv::editor
