#pragma once

// The desktop window: SDL2 with an OpenGL 3 context, drawing the kit's frames. It opens
// the window from the native options, hands the creator the kit context, runs frames
// while there is something to show and returns when the window has closed.

#include "common/result.hpp"
#include "desktop/app.hpp"
#include "desktop/native_options.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ImDrawData;

namespace tv::desktop {

// What the application asks of its window. Every call but `request_redraw` comes on the
// window thread.
class WindowCommands {
public:
    virtual ~WindowCommands() = default;
    virtual void set_title(const std::string& title) = 0;
    // Closes the window after this frame.
    virtual void close() = 0;
    // Keeps the window open although it was asked to close in this frame.
    virtual void cancel_close() = 0;
    // A new frame as soon as possible; safe from any thread.
    virtual void request_redraw() = 0;
    // A new frame after `seconds` (at once for 0 or less); safe from any thread.
    virtual void request_redraw_after(double seconds) = 0;
};

struct CreationContext {
    kit::Context& context;
    // Lives as long as the window; safe to keep.
    std::shared_ptr<WindowCommands> window;
};
using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

struct LoopOptions {
    // The kit's saved memory: read before the application is created, written after a
    // frame that changed it, every auto-save interval and at exit. None: not kept.
    std::optional<std::filesystem::path> memory_file;
};

// The video drivers the program can show a window with. Others (SDL's offscreen or dummy
// driver, which it falls back to without a display) would run unseen.
bool usable_video_driver(std::string_view driver);

// Where the first window opens: its wanted size within the display's usable area (the
// screen less panels and docks), never below the minimum size, centred in that area;
// an area that is smaller than the minimum gets the minimum at its top left corner.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
struct UsableArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowPlacement first_window_placement(kit::Vec2 wanted, std::optional<kit::Vec2> minimum, UsableArea usable);

// A key of what a frame's draw lists put on screen: the same lists, clip rectangles and
// textures give the same key. A frame whose key matches the one last shown is not drawn.
std::uint64_t picture_key(const ImDrawData& data);

// Returns when the window has closed; an error text when the window, its graphics
// context or the video driver could not be had.
tv::Result<void, std::string> run_native(std::string_view name, const NativeOptions& options, const AppCreator& create,
                                         const LoopOptions& loop = {});

}  // namespace tv::desktop
