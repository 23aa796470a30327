/*
 * Opens an SDL window with an OpenGL 3.3 core context on the fixture's X display, draws kit frames
 * into it and returns them as RGBA pixels. Opening builds up in a fixed order: environment, SDL,
 * window, OpenGL context, entry points, kit context, ImGui backend; the destructor takes these
 * down in reverse. Rendering runs a kit frame first, then draws its lists and reads the back
 * buffer before the swap. The atlas generation links the two halves: a change means the font
 * texture must be uploaded again.
 */
#include "gl_screen.hpp"

#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/imgui_bridge.hpp"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <chrono>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tv::kit::test {

namespace {

// Keeps the OpenGL driver modules loaded until exit. The software driver keeps small blocks of
// its own that LeakSanitizer reports at exit; mapped, they carry the driver's name, which the
// suppression file matches (an unmapped module's frames have no name to match).
void keep_gl_drivers_mapped() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr) {
                // RTLD_NOLOAD loads nothing new and only finds the module already mapped, and
                // RTLD_NODELETE then keeps it mapped however often it is closed. The handle is not
                // needed afterwards.
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero tells dl_iterate_phdr to go on, so every matching module is reached.
            return 0;
        },
        nullptr);
}

constexpr unsigned gl_color_buffer_bit = 0x00004000;
constexpr unsigned gl_rgba = 0x1908;
constexpr unsigned gl_unsigned_byte = 0x1401;
constexpr unsigned gl_back = 0x0405;

}  // namespace

// Entry points looked up at run time through SDL. They stay null until open() fills them, and
// open() gives up if one is missing, so render() calls them unchecked.
struct GlScreen::Gl {
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clear_color)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*read_buffer)(unsigned) = nullptr;
    void (*read_pixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
    void (*finish)() = nullptr;
};

// Reads the display number from the file "display" in the fixture's state directory: a file
// holding 99 gives ":99". An unset or empty variable, or a file that cannot be read, gives no
// display.
std::optional<std::string> fixture_display() {
    const char* state = std::getenv("TV_KIT_XVFB_STATE");
    if (state == nullptr || *state == '\0') return std::nullopt;
    std::ifstream in(std::filesystem::path(state) / "display");
    std::string number;
    if (!(in >> number) || number.empty()) return std::nullopt;
    return ":" + number;
}

std::filesystem::path picture_dir() {
    const char* dir = std::getenv("TV_KIT_PICTURE_DIR");
    // An empty variable counts as unset.
    std::filesystem::path path = dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                                                : std::filesystem::current_path() / "kit-pictures";
    std::filesystem::create_directories(path);
    return path;
}

bool write_png(const std::filesystem::path& path, const Pixels& p) {
    // The last argument is the length of a row in bytes, as rows are packed without padding: 640
    // pixels make 2560.
    return stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4) != 0;
}

std::unique_ptr<GlScreen> GlScreen::open(int width, int height, std::string& why) {
    const std::optional<std::string> display = fixture_display();
    if (!display) {
        why = "no Xvfb display from the kit_xvfb fixture (run through ctest)";
        return nullptr;
    }
    // These have to be set before SDL_Init, which chooses the video driver and connects to the
    // display. The final 1 overwrites whatever the caller's environment holds.
    setenv("DISPLAY", display->c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The display can refuse a connection for a moment right after the previous screen
    // closed its own; a few tries, bounded.
    int tries = 0;
    // Ten attempts with a pause after each of the first nine, so a display that never answers
    // costs about 1.8 seconds of waiting.
    while (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (++tries == 10) {
            why = std::string("SDL_Init: ") + SDL_GetError();
            return nullptr;
        }
        SDL_Delay(200);
    }
    // SDL applies these attributes when it creates the window and the context, so they come before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<GlScreen> screen(new GlScreen());
    screen->width_ = width;
    screen->height_ = height;
    SDL_Window* window = SDL_CreateWindow("kit pictures", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        why = std::string("SDL_CreateWindow: ") + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    // Stored right away, so that an early return from here on lets the destructor release the
    // window.
    screen->window_ = window;
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) {
        why = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
        return nullptr;
    }
    screen->gl_context_ = gl;
    SDL_GL_MakeCurrent(window, gl);
    // Has to follow the creation of the context, which is what loads the driver modules; before
    // that there would be nothing to find.
    keep_gl_drivers_mapped();
    auto fns = std::make_unique<Gl>();
    fns->viewport = reinterpret_cast<decltype(fns->viewport)>(SDL_GL_GetProcAddress("glViewport"));
    fns->clear_color = reinterpret_cast<decltype(fns->clear_color)>(SDL_GL_GetProcAddress("glClearColor"));
    fns->clear = reinterpret_cast<decltype(fns->clear)>(SDL_GL_GetProcAddress("glClear"));
    fns->read_buffer = reinterpret_cast<decltype(fns->read_buffer)>(SDL_GL_GetProcAddress("glReadBuffer"));
    fns->read_pixels = reinterpret_cast<decltype(fns->read_pixels)>(SDL_GL_GetProcAddress("glReadPixels"));
    fns->finish = reinterpret_cast<decltype(fns->finish)>(SDL_GL_GetProcAddress("glFinish"));
    if (!fns->viewport || !fns->clear_color || !fns->clear || !fns->read_buffer || !fns->read_pixels || !fns->finish) {
        why = "OpenGL entry points missing";
        return nullptr;
    }
    screen->gl_ = std::move(fns);
    screen->context_ = std::make_unique<Context>();
    // The kit's fonts, as the application registers them before its first frame.
    kit_font_definitions(*screen->context_);
    bool ok = false;
    // The backend keeps its state in Dear ImGui's current context, so its setup, drawing and
    // shutdown all go through this call for the kit's context.
    edit_style_and_fonts(*screen->context_, [&](ImGuiIO&, ImGuiStyle&) { ok = ImGui_ImplOpenGL3_Init("#version 330"); });
    if (!ok) {
        why = "ImGui_ImplOpenGL3_Init failed";
        return nullptr;
    }
    // A new context's first frame lays out and draws nothing.
    screen->render(0, 0, 0, [](Context&) {});
    return screen;
}

// The order matters: the backend's shutdown deletes OpenGL objects and so needs both the kit
// context and the OpenGL context. Only then can the OpenGL context go, followed by the window it
// was made for.
GlScreen::~GlScreen() {
    if (context_) {
        edit_style_and_fonts(*context_, [](ImGuiIO&, ImGuiStyle&) { ImGui_ImplOpenGL3_Shutdown(); });
        context_.reset();
    }
    if (gl_context_ != nullptr) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_context_));
    if (window_ != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_Quit();
}

Pixels GlScreen::render(float r, float g, float b, const std::function<void(Context&)>& ui) {
    return render(r, g, b, {}, ui);
}

Pixels GlScreen::render(float r, float g, float b, std::vector<InputEvent> events,
                        const std::function<void(Context&)>& ui) {
    FrameInput input;
    input.events = std::move(events);
    // Time moves on by a fixed step per frame and not by the clock, so pictures do not depend on
    // how fast the test runs.
    time_ += 1.0 / 60.0;
    input.time = time_;
    // The viewport is given in points: 800 pixels at 2 pixels per point are 400 points, while the
    // picture stays 800 pixels wide.
    input.viewport.size = {static_cast<float>(width_) / ppp_, static_cast<float>(height_) / ppp_};
    input.viewport.pixels_per_point = ppp_;
    context_->run_frame(std::move(input), ui);
    Pixels out;
    out.width = width_;
    out.height = height_;
    out.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
    // Read after the frame has run, because that frame itself may have rebuilt the atlas.
    const std::uint64_t generation = context_->fonts().atlas_generation();
    edit_style_and_fonts(*context_, [&](ImGuiIO&, ImGuiStyle&) {
        ImGui_ImplOpenGL3_NewFrame();
        // Kit fonts asked for during a frame rebuild the atlas; upload it again.
        if (generation != atlas_generation_) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            atlas_generation_ = generation;
        }
        gl_->viewport(0, 0, width_, height_);
        gl_->clear_color(r, g, b, 1.0f);
        gl_->clear(gl_color_buffer_bit);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        gl_->finish();
        // The pixels are read from the back buffer before the swap, since its contents are
        // undefined afterwards.
        gl_->read_buffer(gl_back);
        std::vector<std::uint8_t> flipped(out.rgba.size());
        // Each row is a multiple of four bytes, so OpenGL's default pack alignment adds no
        // padding.
        gl_->read_pixels(0, 0, width_, height_, gl_rgba, gl_unsigned_byte, flipped.data());
        const std::size_t row = static_cast<std::size_t>(width_) * 4;
        for (int y = 0; y < height_; ++y) {
            // OpenGL returns the bottom row first while Pixels keeps the top row first: in a
            // picture 100 rows high, output row 0 is copied from row 99.
            std::copy_n(flipped.data() + static_cast<std::size_t>(height_ - 1 - y) * row, row,
                        out.rgba.data() + static_cast<std::size_t>(y) * row);
        }
    });
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
    return out;
}

}  // namespace tv::kit::test
