#include "desktop/window_loop.hpp"

#include "desktop/display_check.hpp"
#include "desktop/gl_warm_up.hpp"
#include "desktop/sdl_input.hpp"
#include "desktop/window_move.hpp"
#include "kit/chrome/window_chrome.hpp"
#include "kit/chrome/window_host.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/theme/theme.hpp"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <langinfo.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace tv::desktop {

namespace {

constexpr unsigned gl_color_buffer_bit = 0x00004000;

struct GlCalls {
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clear_color)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*finish)() = nullptr;
};

// A wake from any thread: one pending user event at a time is enough.
class Waker {
public:
    explicit Waker(Uint32 event_type) : type_(event_type) {}
    void wake() {
        if (pending_.exchange(true)) return;
        SDL_Event event{};
        event.type = type_;
        if (SDL_PushEvent(&event) != 1) pending_.store(false);
    }
    void taken() { pending_.store(false); }

private:
    Uint32 type_;
    std::atomic<bool> pending_{false};
};

Uint32 fire_timer(Uint32, void* param) {
    auto* held = static_cast<std::shared_ptr<Waker>*>(param);
    (*held)->wake();
    delete held;
    return 0;
}

class Commands final : public WindowCommands {
public:
    explicit Commands(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}
    // The first frame is drawn before the window exists: its title waits for it.
    void attach(SDL_Window* window) {
        window_ = window;
        if (title_) SDL_SetWindowTitle(window_, title_->c_str());
        title_.reset();
    }
    void set_title(const std::string& title) override {
        if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
        else title_ = title;
    }
    void close() override { close_ = true; }
    void cancel_close() override { cancel_ = true; }
    void request_redraw() override {
        std::lock_guard lock(mutex_);
        if (waker_) waker_->wake();
    }
    void request_redraw_after(double seconds) override {
        if (!(seconds > 0.0)) {
            request_redraw();
            return;
        }
        const double ms = std::min(seconds * 1000.0, 86400000.0);
        std::lock_guard lock(mutex_);
        if (!waker_) return;
        // The timer holds its own reference to the waker, so a late tick finds it alive.
        auto* held = new std::shared_ptr<Waker>(waker_);
        if (SDL_AddTimer(static_cast<Uint32>(std::ceil(ms)), fire_timer, held) == 0) delete held;
    }
    // The window is gone; later wakes from other threads do nothing.
    void detach() {
        std::lock_guard lock(mutex_);
        waker_.reset();
        window_ = nullptr;
    }
    bool take_close() { return std::exchange(close_, false); }
    bool take_cancel() { return std::exchange(cancel_, false); }

private:
    SDL_Window* window_ = nullptr;
    std::optional<std::string> title_;
    std::mutex mutex_;
    std::shared_ptr<Waker> waker_;
    bool close_ = false;
    bool cancel_ = false;
};

// The kit's window requests, carried out on the SDL window.
class Host final : public kit::WindowHost {
public:
    void attach(SDL_Window* window) { window_ = window; }
    void set_maximized(bool maximized) override {
        if (window_ == nullptr) return;
        if (maximized) SDL_MaximizeWindow(window_);
        else SDL_RestoreWindow(window_);
    }
    void minimize() override {
        if (window_ != nullptr) SDL_MinimizeWindow(window_);
    }
    void begin_resize(kit::ResizeDirection direction) override {
        if (window_ != nullptr) begin_window_move_resize(window_, direction);
    }
    void begin_move() override {
        if (window_ != nullptr) begin_window_move_resize(window_, std::nullopt);
    }
    void open_address(std::string_view address) override {
        // The opener gets the address as its one argument; no shell reads it.
        std::string program = "xdg-open";
        std::string argument(address);
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    }

private:
    SDL_Window* window_ = nullptr;
};

// What the hit test reads: the last frame's window size and controls.
struct HitRegions {
    kit::Vec2 size;
    bool maximized = false;
    std::optional<kit::Rect> controls;
};

SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* area, void* data) {
    const auto* regions = static_cast<const HitRegions*>(data);
    return hit_test_at({static_cast<float>(area->x), static_cast<float>(area->y)}, regions->size, regions->maximized,
                       regions->controls);
}

class Cursors {
public:
    ~Cursors() {
        for (auto& [icon, cursor] : cursors_) SDL_FreeCursor(cursor);
    }
    void show(kit::CursorIcon icon) {
        if (icon == shown_) return;
        shown_ = icon;
        if (icon == kit::CursorIcon::Hidden) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_ShowCursor(SDL_ENABLE);
        SDL_Cursor*& cursor = cursors_[icon];
        if (cursor == nullptr) cursor = SDL_CreateSystemCursor(sdl_cursor(icon));
        if (cursor != nullptr) SDL_SetCursor(cursor);
    }

private:
    std::unordered_map<kit::CursorIcon, SDL_Cursor*> cursors_;
    std::optional<kit::CursorIcon> shown_;
};

// An atlas baked during the frame has no texture yet, so the frame's text was drawn with
// none: it takes the one just uploaded.
void use_font_texture(ImDrawData* data, ImTextureID texture) {
    if (data == nullptr) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
            if (cmd.TextureId == ImTextureID{} && cmd.UserCallback == nullptr) cmd.TextureId = texture;
        }
    }
}

std::string sdl_error(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

// Everything opened, released in reverse order whatever way the loop ends.
struct Resources {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    SDL_Surface* icon = nullptr;
    ~Resources() {
        if (icon != nullptr) SDL_FreeSurface(icon);
        if (gl != nullptr) SDL_GL_DeleteContext(gl);
        if (window != nullptr) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

void save_memory(kit::Context& context, const std::optional<std::filesystem::path>& file) {
    if (!file) return;
    if (auto saved = context.save_memory_file(*file); !saved)
        std::fprintf(stderr, "Tessarvolind: could not save the interface memory: %s\n", saved.error().c_str());
}

void use_utf8_ctype() {
    const char* set = std::setlocale(LC_CTYPE, "");
    if (set == nullptr || std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

namespace {

// The kit's copy and paste (text fields, copy buttons) through the window system's
// clipboard. Copy buttons read the text back, so a copy the system refused is not shown
// as done.
void set_sdl_clipboard(void*, const char* text) { SDL_SetClipboardText(text != nullptr ? text : ""); }

const char* sdl_clipboard(void*) {
    static thread_local std::string text;
    char* got = SDL_GetClipboardText();
    text = got != nullptr ? got : "";
    SDL_free(got);
    return text.c_str();
}

}  // namespace

bool usable_video_driver(std::string_view driver) { return driver == "x11" || driver == "wayland"; }

namespace {

// A running 64-bit mix of whole words; the tail carries its length.
class KeyMix {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (; size >= 8; size -= 8, bytes += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes, size);
        mix(tail ^ (static_cast<std::uint64_t>(size) << 56));
    }
    template <class T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t key() const { return h_; }

private:
    void mix(std::uint64_t word) {
        h_ = (h_ ^ word) * 0xff51afd7ed558ccdULL;
        h_ ^= h_ >> 29;
    }
    std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
};

}  // namespace

std::uint64_t picture_key(const ImDrawData& data) {
    KeyMix mix;
    mix.value(data.DisplayPos);
    mix.value(data.DisplaySize);
    mix.value(data.FramebufferScale);
    mix.value(data.CmdListsCount);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        mix.value(list.VtxBuffer.Size);
        mix.add(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        mix.value(list.IdxBuffer.Size);
        mix.add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        mix.value(list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            mix.value(cmd.ClipRect);
            mix.value(cmd.TextureId);
            mix.value(cmd.VtxOffset);
            mix.value(cmd.IdxOffset);
            mix.value(cmd.ElemCount);
            mix.value(cmd.UserCallback);
            mix.value(cmd.UserCallbackData);
        }
    }
    return mix.key();
}

WindowPlacement first_window_placement(kit::Vec2 wanted, std::optional<kit::Vec2> minimum, UsableArea usable) {
    const auto whole = [](float v) { return std::isfinite(v) && v > 0.0f ? static_cast<int>(std::lround(v)) : 0; };
    const int min_w = minimum ? whole(minimum->x) : 0;
    const int min_h = minimum ? whole(minimum->y) : 0;
    WindowPlacement out;
    out.width = std::max(std::min(whole(wanted.x), std::max(usable.width, 0)), min_w);
    out.height = std::max(std::min(whole(wanted.y), std::max(usable.height, 0)), min_h);
    out.x = usable.x + std::max((usable.width - out.width) / 2, 0);
    out.y = usable.y + std::max((usable.height - out.height) / 2, 0);
    return out;
}

tv::Result<void, std::string> run_native(std::string_view name, const NativeOptions& options, const AppCreator& create,
                                         const LoopOptions& loop) {
    // Before any other Xlib call here: the warm-up uses Xlib on a thread of its own.
    GlWarmUp gl_warm_up;
    // The window system matches the window to the desktop entry by its class or app id.
    const std::string id = options.window.app_id.empty() ? std::string(name) : options.window.app_id;
    setenv("SDL_VIDEO_X11_WMCLASS", id.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", id.c_str(), 0);
    SDL_SetHint(SDL_HINT_APP_NAME, std::string(name).c_str());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");

    // Xlib converts window titles by the character type locale: without a UTF-8 one, a
    // title with "•" or "—" reaches the window manager garbled or not at all.
    use_utf8_ctype();
    gl_warm_up.start_before_video();
    Resources res;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        // An X server that refuses us leaves SDL without a video device: say which.
        if (auto problem = x11_display_problem()) return tv::unexpected("no display: " + *problem);
        return tv::unexpected(sdl_error("SDL_Init"));
    }
    res.sdl = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || !usable_video_driver(driver)) return tv::unexpected(no_display_text(driver != nullptr ? driver : ""));
    if (std::string_view(driver) == "x11") gl_warm_up.start();

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A transparent window needs an alpha channel, and on X11 a 32-bit TrueColor visual:
    // left to itself SDL may pick a DirectColor one whose colormap nobody installs.
    bool alpha = options.window.transparent && std::string_view(driver) == "wayland";
    if (std::string_view(driver) == "x11") {
        if (const std::optional<X11Visual> visual = x11_window_visual(options.window.transparent)) {
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual_hint(*visual).c_str());
            alpha = visual->alpha;
        }
    }
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);

    const kit::Vec2 size = options.window.inner_size.value_or(kit::Vec2{1180.0f, 760.0f});
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.window.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!options.window.decorations) flags |= SDL_WINDOW_BORDERLESS;
    // On a small screen the wanted size would put the title bar or the status bar off it.
    int at_x = SDL_WINDOWPOS_CENTERED;
    int at_y = SDL_WINDOWPOS_CENTERED;
    int width = static_cast<int>(size.x);
    int height = static_cast<int>(size.y);
    if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const WindowPlacement place =
            first_window_placement(size, options.window.min_inner_size, {usable.x, usable.y, usable.w, usable.h});
        at_x = place.x;
        at_y = place.y;
        width = place.width;
        height = place.height;
    }

    const Uint32 wake_event = SDL_RegisterEvents(1);
    if (wake_event == static_cast<Uint32>(-1)) return tv::unexpected(sdl_error("SDL_RegisterEvents"));
    auto waker = std::make_shared<Waker>(wake_event);
    auto commands = std::make_shared<Commands>(waker);
    struct CommandsDown {
        Commands& commands;
        ~CommandsDown() { commands.detach(); }
    } commands_down{*commands};

    kit::Context context;
    kit::edit_style_and_fonts(context, [&](ImGuiIO& io, ImGuiStyle&) {
        io.IniFilename = nullptr;
        io.SetClipboardTextFn = &set_sdl_clipboard;
        io.GetClipboardTextFn = &sdl_clipboard;
        io.ClipboardUserData = nullptr;
        // The first frame is drawn before the renderer starts, for the renderer it gets.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    });
    Host host;
    kit::set_window_host(context, &host);
    struct HostDown {
        kit::Context& context;
        ~HostDown() { kit::set_window_host(context, nullptr); }
    } host_down{context};

    using clock = std::chrono::steady_clock;
    const clock::time_point started = clock::now();
    // Some GL stacks size their drawable only once the window is mapped and configured:
    // window events draw a few frames more while the window system settles.
    int settle_frames = 3;
    std::vector<kit::InputEvent> events;
    std::unique_ptr<App> app;
    struct Built {
        kit::FrameOutput out;
        bool asked_to_close = false;
        int window_w = 0, window_h = 0, pixels_w = 0, pixels_h = 0;
        Uint32 window_flags = 0;
    };
    const auto build_frame = [&](int window_w, int window_h, int pixels_w, int pixels_h, Uint32 window_flags) {
        kit::FrameInput input;
        input.time = std::chrono::duration<double>(clock::now() - started).count();
        input.viewport.size = {static_cast<float>(std::max(window_w, 1)), static_cast<float>(std::max(window_h, 1))};
        input.viewport.pixels_per_point = window_w > 0 ? static_cast<float>(pixels_w) / static_cast<float>(window_w) : 1.0f;
        input.viewport.maximized = (window_flags & SDL_WINDOW_MAXIMIZED) != 0;
        input.viewport.fullscreen = (window_flags & SDL_WINDOW_FULLSCREEN) != 0;
        // Dear ImGui sizes a newly shown popup or window in the frame after it appears:
        // input is followed by two frames more, so nothing stays half laid out while idle.
        if (!events.empty()) settle_frames = std::max(settle_frames, 2);
        input.events = std::move(events);
        events.clear();
        app->raw_input_hook(input);
        Built built{{}, false, window_w, window_h, pixels_w, pixels_h, window_flags};
        built.asked_to_close = std::any_of(input.events.begin(), input.events.end(), [](const kit::InputEvent& e) {
            return std::holds_alternative<kit::CloseRequested>(e);
        });
        built.out = context.run_frame(std::move(input), [&](kit::Context& ctx) {
            if (ctx.pass_index() == 0) app->logic(ctx);
            app->ui(ctx);
        });
        return built;
    };

    // The application is made and its first frame laid out (fonts baked, the audio
    // started) on a thread of its own while this one opens the window and its OpenGL
    // context, for the window's size as asked (its drawable the same size, as on X11); a
    // window that came out otherwise draws it again. Nothing here touches the kit context
    // or the application until that thread is joined.
    std::optional<Built> first;
    std::exception_ptr layout_failure;
    const auto lay_out_first = [&] {
        try {
            if (loop.memory_file) context.load_memory_file(*loop.memory_file);
            CreationContext creation{context, commands};
            app = create(creation);
            if (app) first = build_frame(width, height, width, height, 0);
        } catch (...) {
            layout_failure = std::current_exception();
        }
    };
    struct Layout {
        std::thread thread;
        // Every way out of here waits for it: it uses what this frame owns.
        ~Layout() {
            if (thread.joinable()) thread.join();
        }
    } layout;
    try {
        layout.thread = std::thread(lay_out_first);
    } catch (const std::system_error&) {
        lay_out_first();
    }
    const auto joined = [&]() -> tv::Result<void, std::string> {
        if (layout.thread.joinable()) layout.thread.join();
        if (layout_failure) std::rethrow_exception(std::exchange(layout_failure, nullptr));
        if (!app) return tv::unexpected(std::string("the application could not be created"));
        return {};
    };

    res.window = SDL_CreateWindow(options.window.title.c_str(), at_x, at_y, width, height, flags);
    if (res.window == nullptr) {
        // SDL's own choice of an opaque visual still shows everything.
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        res.window = SDL_CreateWindow(options.window.title.c_str(), at_x, at_y, width, height, flags);
    }
    if (res.window == nullptr) return tv::unexpected(sdl_error("SDL_CreateWindow"));
    if (options.window.min_inner_size)
        SDL_SetWindowMinimumSize(res.window, static_cast<int>(options.window.min_inner_size->x),
                                 static_cast<int>(options.window.min_inner_size->y));
    if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
        res.icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(options.icon->rgba.data()),
                                                      options.icon->width, options.icon->height, 32,
                                                      options.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
        if (res.icon != nullptr) SDL_SetWindowIcon(res.window, res.icon);
    }
    res.gl = SDL_GL_CreateContext(res.window);
    if (res.gl == nullptr) return tv::unexpected(sdl_error("SDL_GL_CreateContext"));
    SDL_GL_MakeCurrent(res.window, res.gl);
    gl_warm_up.finish();
    SDL_GL_SetSwapInterval(1);
    GlCalls gl;
    gl.viewport = reinterpret_cast<decltype(gl.viewport)>(SDL_GL_GetProcAddress("glViewport"));
    gl.clear_color = reinterpret_cast<decltype(gl.clear_color)>(SDL_GL_GetProcAddress("glClearColor"));
    gl.clear = reinterpret_cast<decltype(gl.clear)>(SDL_GL_GetProcAddress("glClear"));
    gl.finish = reinterpret_cast<decltype(gl.finish)>(SDL_GL_GetProcAddress("glFinish"));
    if (!gl.viewport || !gl.clear_color || !gl.clear || !gl.finish)
        return tv::unexpected(std::string("OpenGL entry points missing"));

    if (auto made = joined(); !made) return made;
    // Between the window's mapping and its first frame's arrival the window system fills
    // it with the theme's background, not black.
    set_x11_window_background(res.window, kit::context_theme(context).background);
    bool renderer_ok = false;
    kit::edit_style_and_fonts(context, [&](ImGuiIO&, ImGuiStyle&) { renderer_ok = ImGui_ImplOpenGL3_Init("#version 330"); });
    if (!renderer_ok) return tv::unexpected(std::string("the OpenGL 3 renderer could not start"));
    struct RendererDown {
        kit::Context& context;
        ~RendererDown() {
            kit::edit_style_and_fonts(context, [](ImGuiIO&, ImGuiStyle&) { ImGui_ImplOpenGL3_Shutdown(); });
        }
    } renderer_down{context};

    commands->attach(res.window);
    host.attach(res.window);
    HitRegions regions;
    SDL_SetWindowHitTest(res.window, hit_test, &regions);

    // The window is shown with its first frame, never black before it.
    bool shown = false;
    SDL_StartTextInput();

    Cursors cursors;
    clock::time_point last_save = started;
    std::optional<clock::time_point> next_frame = started;  // the first frame at once
    std::uint64_t atlas_generation = 0;
    // The key of the picture on screen, while the window keeps it.
    bool picture_kept = false;
    std::uint64_t shown_picture = 0;
    bool running = true;

    while (running) {
        // Idle until an event, the frame the kit asked for, or the next auto-save.
        const clock::time_point save_due = last_save + app->auto_save_interval();
        clock::time_point wake_at = save_due;
        if (next_frame) wake_at = std::min(wake_at, *next_frame);
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - clock::now()).count();
        SDL_Event event;
        bool got = wait_ms > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(wait_ms, 1000000)))
                               : SDL_PollEvent(&event);
        bool frame_due = next_frame && clock::now() >= *next_frame;
        while (got) {
            if (event.type == wake_event) {
                waker->taken();
                frame_due = true;
            } else if (event.type == SDL_WINDOWEVENT &&
                       (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_RESIZED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        event.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
                        event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)) {
                frame_due = true;
                settle_frames = 3;
                picture_kept = false;
            } else if (auto translated = kit_event(event)) {
                events.push_back(std::move(*translated));
                frame_due = true;
            }
            got = SDL_PollEvent(&event);
        }
        if (clock::now() >= save_due) {
            app->save();
            save_memory(context, loop.memory_file);
            last_save = clock::now();
        }
        if (!frame_due) continue;

        int window_w = 0;
        int window_h = 0;
        int pixels_w = 0;
        int pixels_h = 0;
        SDL_GetWindowSize(res.window, &window_w, &window_h);
        SDL_GL_GetDrawableSize(res.window, &pixels_w, &pixels_h);
        const Uint32 window_flags = SDL_GetWindowFlags(res.window);
        const bool take_first = first && first->window_w == window_w && first->window_h == window_h &&
                                first->pixels_w == pixels_w && first->pixels_h == pixels_h && events.empty();
        const Built built = take_first ? std::move(*first) : build_frame(window_w, window_h, pixels_w, pixels_h, window_flags);
        first.reset();
        const kit::FrameOutput& out = built.out;
        const bool asked_to_close = built.asked_to_close;
        regions.size = {static_cast<float>(window_w), static_cast<float>(window_h)};
        regions.maximized = (window_flags & SDL_WINDOW_MAXIMIZED) != 0;
        regions.controls.reset();
        if (const auto controls = kit::read_window_controls_rect(context)) regions.controls = controls->rect;

        // The kit may have added fonts during the frame: upload the atlas again.
        const std::uint64_t generation = context.fonts().atlas_generation();
        const std::array<float, 4> clear = app->clear_color();
        // A frame that puts the same picture on screen again is not drawn.
        KeyMix frame_key;
        context.read_drawn_frame([&](const ImDrawData& data, ImFontAtlas&) { frame_key.value(picture_key(data)); });
        frame_key.value(generation);
        frame_key.value(clear);
        frame_key.value(pixels_w);
        frame_key.value(pixels_h);
        const bool same_picture = picture_kept && shown_picture == frame_key.key();
        shown_picture = frame_key.key();
        picture_kept = true;
        if (!same_picture) kit::edit_style_and_fonts(context, [&](ImGuiIO&, ImGuiStyle&) {
            ImGui_ImplOpenGL3_NewFrame();
            if (generation != atlas_generation) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
                atlas_generation = generation;
            }
            use_font_texture(ImGui::GetDrawData(), ImGui::GetIO().Fonts->TexID);
            gl.viewport(0, 0, pixels_w, pixels_h);
            gl.clear_color(clear[0], clear[1], clear[2], clear[3]);
            gl.clear(gl_color_buffer_bit);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        });
        if (!shown) {
            // Rasterised before the window is mapped: once mapped it only takes the copy.
            gl.finish();
            SDL_ShowWindow(res.window);
            shown = true;
        }
        if (!same_picture) SDL_GL_SwapWindow(res.window);
        cursors.show(out.cursor);

        if (context.persisted_changed()) {
            save_memory(context, loop.memory_file);
            last_save = clock::now();
        }
        const bool cancelled = commands->take_cancel();
        if (commands->take_close() || (asked_to_close && !cancelled)) running = false;
        if (out.redraw_after) {
            next_frame = clock::now() + std::chrono::duration_cast<clock::duration>(
                                            std::chrono::duration<double>(std::max(*out.redraw_after, 0.0)));
        } else {
            next_frame.reset();
        }
        if (settle_frames > 0) {
            --settle_frames;
            const clock::time_point soon = clock::now() + std::chrono::milliseconds(30);
            next_frame = next_frame ? std::min(*next_frame, soon) : soon;
        }
    }
    app->on_exit();
    app->save();
    // The application goes while the kit context and the window still exist.
    app.reset();
    save_memory(context, loop.memory_file);
    commands->detach();
    SDL_StopTextInput();
    return {};
}

}  // namespace tv::desktop
