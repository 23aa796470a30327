#include "../../app/app_fixture.hpp"
#include "../../kit/gl_screen.hpp"
#include "app/app_frames.hpp"
#include "engine/module_catalogue.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/rack/module_card.hpp"
#include "ui/rack/module_card_frame.hpp"
#include "ui/rack/rack_card_list.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Vec2;
using kit::test::GlScreen;
using kit::test::Pixels;

constexpr int screen_w = 1180;
constexpr int screen_h = 1000;

int distance(const std::uint8_t* px, Color c) {
    return std::max({std::abs(px[0] - c.r), std::abs(px[1] - c.g), std::abs(px[2] - c.b)});
}
std::string rgb(const std::uint8_t* px) {
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}
int brightness(const std::uint8_t* px) { return px[0] + px[1] + px[2]; }

struct Shot {
    const char* name;
    bool dark;
    kit::Language language;
};

// The default rig's card list at two widths side by side, dark in German and light in
// Simplified Chinese, with probes at the amp's border, the top highlight and the screen.
class RackCardPictures : public app::test::AppFixture {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        for (const Shot& shot : {Shot{"dark-de", true, kit::Language::German},
                                 Shot{"light-zh", false, kit::Language::ChineseSimplified}}) {
            SCOPED_TRACE(shot.name);
            list(*screen, shot);
        }
    }

    void list(GlScreen& screen, const Shot& shot) {
        kit::write_active_language(screen.context(), shot.language);
        kit::KitTheme theme = shot.dark ? kit::KitTheme::dark_preset() : kit::KitTheme::light_preset();
        theme.reduce_motion = true;
        const app::AppView view = app::app_view(*app);
        app::UiState state;
        std::vector<CardDropTarget> wide;
        std::vector<CardDropTarget> narrow;
        std::vector<std::pair<kit::Id, kit::Rect>> sensed;
        const auto column = [&](kit::Ui& root, Vec2 at, float width, std::vector<CardDropTarget>& targets) {
            kit::set_cursor_position(root, at);
            kit::block_show(root, width, [&](kit::Ui& region) {
                targets.clear();
                std::uint8_t drag = app::no_module_kind;
                app::FrameActions actions;
                RackCardListInputs inputs{&view, 1.0f, false, std::nullopt};
                draw_rack_card_list(region, inputs, state, drag, targets, actions);
            });
        };
        const auto ui = [&](kit::Context& ctx) {
            kit::install_theme(theme, ctx);
            kit::Ui root(ctx);
            shell_panel_frame(ctx, theme.dark);
            sensed.clear();
            kit::detail::allocation_rect_log = &sensed;
            column(root, {16.0f, 16.0f}, 640.0f, wide);
            column(root, {16.0f + 640.0f + 24.0f, 16.0f}, 420.0f, narrow);
            kit::detail::allocation_rect_log = nullptr;
        };
        for (int i = 0; i < 5; ++i) screen.render(0.5f, 0.5f, 0.5f, ui);
        const Pixels p = screen.render(0.5f, 0.5f, 0.5f, ui);
        const auto path = kit::test::picture_dir() / (std::string("rack-cards-") + shot.name + ".png");
        EXPECT_TRUE(kit::test::write_png(path, p)) << path;

        ASSERT_EQ(wide.size(), 16u);
        ASSERT_EQ(narrow.size(), 16u);
        const auto& amp_info = engine::module_kind_info(engine::ModuleKind::Amp);
        const Color amp = parse_hex_colour(amp_info.colour);
        for (const std::vector<CardDropTarget>* targets : {&wide, &narrow}) {
            const kit::Rect card = (*targets)[5].rect;
            ASSERT_EQ((*targets)[5].kind, 5);
            if (card.max.y > screen_h) continue;
            // The selected amp's border, well towards its colour; a plain border does not match.
            const Color emphasised = kit::lerp_color(theme.border, amp, shot.dark ? 0.36f : 0.42f);
            const int bx = static_cast<int>(card.min.x);
            const int by = static_cast<int>(card.center().y);
            EXPECT_LE(distance(p.at(bx, by), emphasised), 8) << "amp border " << rgb(p.at(bx, by));
            EXPECT_GT(distance(p.at(bx, by), theme.border), 12) << "amp border " << rgb(p.at(bx, by));
            // The top highlight row: lighter than the fill, at most white over it at the
            // highlight's alpha (the kit's line takes 55 % of it, and its edge is smoothed). On
            // the lit amp in the dark theme, on a shut card in the light one (a light raised
            // card is white already).
            const kit::Rect lit = shot.dark ? card : (*targets)[2].rect;
            const Color fill = shot.dark ? theme.raised : theme.surface;
            const double alpha = (shot.dark ? card_highlight_glint_alpha : card_highlight_light_alpha) * 0.55 / 255.0;
            const auto lighten = [&](std::uint8_t c) { return kit::limit_byte(c + (255 - c) * alpha); };
            const Color expected{lighten(fill.r), lighten(fill.g), lighten(fill.b), 255};
            const int hx = static_cast<int>(lit.center().x);
            const int hy = static_cast<int>(lit.min.y + 1.0f);
            const std::uint8_t* h = p.at(hx, hy);
            EXPECT_TRUE(h[0] <= expected.r + 1 && h[1] <= expected.g + 1 && h[2] <= expected.b + 1) << "highlight " << rgb(h);
            EXPECT_LE(distance(p.at(hx, hy + 3), fill), 1) << "fill " << rgb(p.at(hx, hy + 3));
            EXPECT_GT(brightness(p.at(hx, hy)), brightness(p.at(hx, hy + 3)) + 3);
        }
        // The gate's screen at the top of its body: the screen's own dark background.
        int screens = 0;
        for (const auto& [id, rect] : sensed) {
            if (!(id == kit::id_with_str(kit::root_id("zelko-root-panel"), screen_area_id, 0))) continue;
            const int sx = static_cast<int>(rect.min.x + rect.width() * 0.5f);
            const int sy = static_cast<int>(rect.min.y + 3.0f);
            const Color bg = shot.dark ? screen_background_dark : screen_background_light;
            EXPECT_LE(distance(p.at(sx, sy), bg), 6) << "screen " << rgb(p.at(sx, sy));
            EXPECT_GT(distance(p.at(sx, sy), theme.raised), 15) << "screen " << rgb(p.at(sx, sy));
            ++screens;
        }
        EXPECT_EQ(screens, 2);
    }
};

const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("RackCardPictures", "DefaultRigAtTwoWidths", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new RackCardPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::ui
