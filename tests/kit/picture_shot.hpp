#pragma once

// What every picture test does around its own scene: open a screen on the fixture's
// display, take a theme without motion, run frames until the layout settles, save the
// last one into the picture folder, and probe its pixels.

#include "gl_screen.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace tv::kit::test {

// The screen, or a failure that says why there is none.
inline ::testing::AssertionResult open_picture_screen(int width, int height, std::unique_ptr<GlScreen>& screen) {
    std::string why;
    screen = GlScreen::open(width, height, why);
    if (screen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no OpenGL screen on the fixture display: " << why;
}

// The preset of either appearance with motion off, so that a settled frame shows the end state.
inline KitTheme picture_theme(bool dark) {
    KitTheme theme = dark ? KitTheme::dark_preset() : KitTheme::light_preset();
    theme.reduce_motion = true;
    return theme;
}

// The look most pictures are taken in, and the name their files end in.
struct PictureLook {
    const char* name;
    bool dark;
    Language language;
};

// How a picture's frames run: `settle` frames first (layout, fonts and fades settle), then
// the one read back; each over a background cleared to the grey `clear`.
struct PictureFrames {
    int settle = 5;
    float clear = 0.5f;
};

inline Pixels settled_pixels(GlScreen& screen, const std::function<void(Context&)>& ui, PictureFrames frames = {}) {
    for (int i = 0; i < frames.settle; ++i) screen.render(frames.clear, frames.clear, frames.clear, ui);
    return screen.render(frames.clear, frames.clear, frames.clear, ui);
}

// Writes the picture into the picture folder as `file`; the failure names the path.
inline ::testing::AssertionResult save_picture(const Pixels& pixels, const std::string& file) {
    const std::filesystem::path path = picture_dir() / file;
    if (write_png(path, pixels)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "could not write " << path;
}

// The settled frame of `ui` into `pixels`, saved as `file`.
inline ::testing::AssertionResult take_picture(GlScreen& screen, const std::string& file,
                                               const std::function<void(Context&)>& ui, Pixels& pixels,
                                               PictureFrames frames = {}) {
    pixels = settled_pixels(screen, ui, frames);
    return save_picture(pixels, file);
}

// The largest difference of a pixel's channels from the colour's.
inline int distance(const std::uint8_t* px, Color c) {
    return std::max({std::abs(px[0] - c.r), std::abs(px[1] - c.g), std::abs(px[2] - c.b)});
}

inline bool near(const std::uint8_t* px, Color c, int slack = 3) { return distance(px, c) <= slack; }

// "r,g,b", for probe messages.
inline std::string rgb(const std::uint8_t* px) {
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

// A picture test on a screen of its own size: `pictures` runs once the screen is open, over
// the state of the fixture `Base`. The display takes one SDL start per process, so one
// screen serves all of a test's pictures.
template <typename Base = ::testing::Test>
class PictureTest : public Base {
public:
    PictureTest(int width, int height) : width_(width), height_(height) {}

    void TestBody() final {
        std::unique_ptr<GlScreen> screen;
        ASSERT_TRUE(open_picture_screen(width_, height_, screen));
        pictures(*screen);
    }

protected:
    virtual void pictures(GlScreen& screen) = 0;

private:
    int width_;
    int height_;
};

// Registers the picture test `T` only under the kit's Xvfb fixture: elsewhere there is no
// display to draw on.
template <typename T>
bool register_picture_test(const char* suite, const char* name, const char* file, int line) {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, []() -> ::testing::Test* { return new T(); });
    return true;
}

}  // namespace tv::kit::test
