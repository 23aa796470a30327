// A control at the end of a settings row keeps the width it asks for, frame after frame and
// across a language switch (kit-settings-row.png).

#include "../gl_screen.hpp"

#include "kit/controls/settings_row.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

// The row's child region spans 20 to 480 across and 20 to 100 down, which leaves a margin inside
// this screen.
constexpr int screen_w = 520;
constexpr int screen_h = 120;
constexpr float asked = 140.0f;

class RowPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        std::optional<std::size_t> choice = 1;
        // Written by the lambda in each render and read after render returns, so it holds the
        // width of the latest frame.
        Rect box_rect;
        std::vector<SelectOption> options{{std::nullopt, "Schnell", no_icon, true}, {std::nullopt, "Langsam", no_icon, true}};
        auto ui = [&](Context& ctx) {
            install_theme(KitTheme::dark_preset(), ctx);
            Ui root(ctx);
            Painter::current().fill_rect({{0, 0}, {static_cast<float>(screen_w), static_cast<float>(screen_h)}}, CornerRadii{},
                                         KitTheme::dark_preset().background);
            ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
            ImGui::BeginChild("row-host", ImVec2(460.0f, 80.0f));
            Ui host(root, {{"zelko-panel-id", root_id("row-pictures")}});
            // The row calls back to draw the control through its own inner Ui, which is where a
            // wrong width could be imposed on the box.
            SettingsRow::show_with_control(host, no_icon, "Tempo", "How fast the count-in runs", [&](Ui& inner) {
                SelectBox box;
                box.width = asked;
                box.id_salt = 3;
                box_rect = box.show(inner, choice, options).rect;
            });
            ImGui::EndChild();
        };
        // German comes twice, so the way back from the other language is covered as well as the
        // way there.
        for (const Language language : {Language::German, Language::Russian, Language::German}) {
            // Set before the first render of the round, so all ten frames use the new language.
            write_active_language(screen->context(), language);
            // The lambda holds options by reference and picks up the new list at the next render.
            // Each list needs at least two entries, because choice stays at index 1.
            if (language == Language::Russian)
                options = {{std::nullopt, "Быстро", no_icon, true}, {std::nullopt, "Медленно", no_icon, true}};
            else
                options = {{std::nullopt, "Schnell", no_icon, true}, {std::nullopt, "Langsam", no_icon, true}};
            // Several frames reveal a width that creeps. A loss of 0.1 pixels a frame would add up
            // to 0.9 by the tenth and miss the tolerance of 0.5, though two neighbouring frames
            // would look alike.
            for (int frame = 0; frame < 10; ++frame) {
                screen->render(0, 0, 0, ui);
                // From the second frame on (the first guesses the control's place).
                if (frame > 0) EXPECT_NEAR(box_rect.width(), asked, 0.5f) << "frame " << frame << " language " << static_cast<int>(language);
            }
        }
        // Rendered after the loop, so the saved picture shows the German row.
        const Pixels p = screen->render(0, 0, 0, ui);
        RecordProperty("select_width", std::to_string(box_rect.width()));
        ASSERT_TRUE(test::write_png(test::picture_dir() / "kit-settings-row.png", p));
    }
};

// The initialiser runs before main and adds the test to GoogleTest's list only if the variable is
// set, so other runs neither open a screen nor report a skipped test.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitRowPictures", "RowControlKeepsItsWidth", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new RowPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
