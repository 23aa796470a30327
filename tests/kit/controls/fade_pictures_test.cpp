// A disabled region paints its controls faded, except the ones that bring their own
// disabled colours (kit-disabled-fade.png).

#include "../gl_screen.hpp"

#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

// Dark theme takes the left half and light the right, each 450 wide. Inside a half the enabled
// copy starts at 20 and the disabled one at 230, so an enabled control wider than 210 would run
// into its disabled twin.
constexpr int screen_w = 900;
constexpr int screen_h = 420;
constexpr float enabled_x = 20.0f;
constexpr float disabled_x = 230.0f;

struct Case {
    const char* name;
    bool fades;  // false: the control paints its disabled colours itself
    // Takes the Ui as an argument so the same control can be drawn once in an enabled and once in
    // a disabled region. The returned rectangle marks the pixels to measure.
    std::function<Response(Ui&, Id)> show;
};

Response button(Ui& ui, Id id, ButtonVariant v) {
    Button b;
    b.label = "Apply";
    b.variant = v;
    return b.show(ui, id);
}

std::vector<Case> cases() {
    return {
        {"Secondary", true, [](Ui& u, Id id) { return button(u, id, ButtonVariant::Secondary); }},
        {"Ghost", true, [](Ui& u, Id id) { return button(u, id, ButtonVariant::Ghost); }},
        {"DangerSoft", true, [](Ui& u, Id id) { return button(u, id, ButtonVariant::DangerSoft); }},
        {"Secondary icon", true,
         [](Ui& u, Id id) {
             return IconButton{"Close", icons::close, Tone::None, ButtonVariant::Secondary, ControlSize::Medium, false}.show(u, id);
         }},
        {"switch on", true,
         [](Ui& u, Id id) {
             // Set afresh on each call, so both copies show the switch on in each frame, whatever
             // the frame before did.
             bool on = true;
             return checkbox_show(u, id, {"Metronome", on, ControlSize::Default, true});
         }},
        {"segmented", true,
         [](Ui& u, Id id) {
             std::uint64_t chosen = 0;
             const std::array<SegmentItem, 3> items{{{"Light", no_icon, true}, {"Dark", no_icon, true}, {"System", no_icon, true}}};
             return SegmentedControl{std::nullopt, id.value(), true, ControlSize::Default}.show(u, items, chosen);
         }},
        {"Primary", false, [](Ui& u, Id id) { return button(u, id, ButtonVariant::Primary); }},
    };
}

// How far the rectangle's pixels stand from the background, summed over channels and pixels.
double contrast(const Pixels& p, const Rect& r, const std::uint8_t* bg) {
    // Red, green and blue count, alpha does not. Over a background of 20, 20, 20 a pixel of 30,
    // 20, 15 adds 10 + 0 + 5 = 15. The sum grows with the area, so two sums compare fairly only
    // for rectangles of the same size.
    double sum = 0.0;
    for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(static_cast<int>(p.at(x, y)[c]) - static_cast<int>(bg[c]));
    return sum;
}

class FadePictures : public ::testing::Test {
public:
    // Overridden by hand because the class is registered at run time below and not through a TEST
    // macro, which would write this method itself.
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        const std::vector<Case> all = cases();
        struct Seen {
            Rect on, off;
        };
        // Indexed by theme * number of cases + row: with seven cases, row 2 of the light theme is
        // entry 9. Each render overwrites the entries, so after the last one they match the
        // picture that is measured.
        std::vector<Seen> seen(all.size() * 2);
        auto ui = [&](Context& ctx) {
            for (int t = 0; t < 2; ++t) {
                const KitTheme theme = t == 0 ? KitTheme::dark_preset() : KitTheme::light_preset();
                const float x0 = t * screen_w / 2.0f;
                install_theme(theme, ctx);
                Ui root(ctx);
                // Has to come before the controls, or it would cover them. It also gives the plain
                // colour that contrast() measures against.
                Painter::current().fill_rect({{x0, 0}, {x0 + screen_w / 2.0f, static_cast<float>(screen_h)}}, CornerRadii{},
                                             theme.background);
                // The disabled state sits on a child Ui, so root can go on drawing the enabled
                // column in the same loop.
                Ui off(root, {});
                off.set_enabled(false);
                for (std::size_t i = 0; i < all.size(); ++i) {
                    const float y = 16.0f + 48.0f * static_cast<float>(i);
                    // Theme, row and the final "on" or "off" keep the ids of all copies apart.
                    // With a shared id, two controls on screen would answer to the same
                    // interaction state.
                    const Id id = root_id("fade").with(std::to_string(t)).with(std::to_string(i));
                    ImGui::SetCursorScreenPos(ImVec2(x0 + enabled_x, y));
                    seen[t * all.size() + i].on = all[i].show(root, id.with("on")).rect;
                    ImGui::SetCursorScreenPos(ImVec2(x0 + disabled_x, y));
                    seen[t * all.size() + i].off = all[i].show(off, id.with("off")).rect;
                }
            }
        };
        // Three frames run first so that state carried from frame to frame can settle; only the
        // fourth is measured.
        for (int i = 0; i < 3; ++i) screen->render(0, 0, 0, ui);
        const Pixels p = screen->render(0, 0, 0, ui);
        for (int t = 0; t < 2; ++t) {
            // Sampled 4 pixels in from the lower left corner of the half, at (4, 416) and (454,
            // 416). The last row starts at y = 304, so the point shows bare background; more cases
            // must not reach down to it.
            const std::uint8_t* bg = p.at(t * screen_w / 2 + 4, screen_h - 4);
            for (std::size_t i = 0; i < all.size(); ++i) {
                const Seen& s = seen[t * all.size() + i];
                // An empty rectangle has a contrast of 0, and dividing by it below would give no
                // usable ratio.
                ASSERT_GT(s.on.width(), 0.0f) << all[i].name;
                // 1 means the disabled copy stands out as much as the enabled one, 0 that it has
                // vanished. Sums of 450 and 1000 give 0.45.
                const double ratio = contrast(p, s.off, bg) / contrast(p, s.on, bg);
                RecordProperty(std::string(t == 0 ? "dark " : "light ") + all[i].name, std::to_string(ratio));
                SCOPED_TRACE(std::string(all[i].name) + (t == 0 ? " dark" : " light"));
                if (all[i].fades) {
                    // Every layer at 45 %: the rest picture stands about half as far from the background.
                    EXPECT_GT(ratio, 0.25);
                    EXPECT_LT(ratio, 0.6);
                } else {
                    // A ratio between 0.6 and 0.75 fails either way, so a control cannot drift
                    // from one group into the other unnoticed.
                    EXPECT_GT(ratio, 0.75);
                }
            }
        }
        const auto path = test::picture_dir() / "kit-disabled-fade.png";
        ASSERT_TRUE(test::write_png(path, p)) << path;
    }
};

// Runs during static initialisation, since GoogleTest needs its tests registered before
// RUN_ALL_TESTS. Without the environment variable the test is not listed at all, rather than
// reported as skipped. GoogleTest deletes the object that the factory returns.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitFadePictures", "DisabledControlsFadeUnlessTheyBringTheirOwnColours", nullptr, nullptr,
                            __FILE__, __LINE__, []() -> ::testing::Test* { return new FadePictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
