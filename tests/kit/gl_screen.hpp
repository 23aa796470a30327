#pragma once

// Renders kit frames through SDL2 and OpenGL 3 on the X display that the kit's CTest
// fixture started (Xvfb), and reads the pixels back.

#include "kit/context.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::kit::test {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // top row first

    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

class GlScreen {
public:
    // None (with the reason) when there is no display or no OpenGL.
    static std::unique_ptr<GlScreen> open(int width, int height, std::string& why);
    ~GlScreen();

    Context& context() { return *context_; }
    // Frames after this are laid out in points of `ppp` pixels each over the same pixels.
    void set_pixels_per_point(float ppp) { ppp_ = ppp; }
    // Draws one frame over a cleared background and reads it back.
    Pixels render(float clear_r, float clear_g, float clear_b, const std::function<void(Context&)>& ui);
    // The same with this frame's input events (a pointer held down, a key).
    Pixels render(float clear_r, float clear_g, float clear_b, std::vector<InputEvent> events,
                  const std::function<void(Context&)>& ui);

private:
    GlScreen() = default;
    struct Gl;
    std::unique_ptr<Gl> gl_;
    std::unique_ptr<Context> context_;
    void* window_ = nullptr;
    void* gl_context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    double time_ = 1.0;
    float ppp_ = 1.0f;
    std::uint64_t atlas_generation_ = 0;
};

// The display of the kit's Xvfb fixture, when the test runs under it.
std::optional<std::string> fixture_display();
std::filesystem::path picture_dir();
bool write_png(const std::filesystem::path& path, const Pixels& pixels);

}  // namespace tv::kit::test
