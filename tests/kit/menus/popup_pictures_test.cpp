// Popups stand off the page: a select list, a menu and the toast cards keep their outline
// on all four sides, rounded corners and a shadow below (kit-popups-dark.png, -light.png).

#include "../gl_screen.hpp"

#include "kit/dialogs/toasts.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/ids.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

constexpr int screen_w = 720;
constexpr int screen_h = 520;

struct Scene {
    std::optional<std::size_t> choice = 1;
    Id select_popup = root_id("select");
    Id menu_popup = root_id("menu");
};

void draw_scene(Context& ctx, const KitTheme& theme, Scene& s) {
    install_theme(theme, ctx);
    Ui root(ctx);
    Painter::current().fill_rect({{0, 0}, {static_cast<float>(screen_w), static_cast<float>(screen_h)}}, CornerRadii{},
                                 theme.background);
    const Id panel = root_id("popup-pictures");
    Ui ui(root, {{"zelko-panel-id", panel}});
    ImGui::SetCursorScreenPos(ImVec2(40.0f, 40.0f));
    const std::vector<SelectOption> options{{std::nullopt, "Clean Twin", no_icon, true},
                                            {std::string("British crunch, 1968"), "Plexi", no_icon, true},
                                            {std::nullopt, "Straße Fuzz", no_icon, true}};
    SelectBox box;
    box.id_salt = 7;
    s.select_popup = id_with_index(panel, box.id_salt).with("popup");
    set_popup_open(ctx, s.select_popup, true);
    box.show(ui, s.choice, options);

    ImGui::SetCursorScreenPos(ImVec2(330.0f, 40.0f));
    s.menu_popup = panel.with("zelko-menu-button").with("Rig").with("popup");
    set_popup_open(ctx, s.menu_popup, true);
    menu_bar_navigation(ui, [&](Ui& bar) {
        menu_heading_button(bar, "Rig", [&](Ui& m) {
            menu_label("New rig").show(m);
            menu_label("Duplicate").show(m);
            menu_label("Delete rig").show(m);
        });
    });

    ToastStack stack;
    stack.dismiss_label = "Dismiss";
    stack.id = root_id("popup-pictures").with("toasts");
    stack.max_width = 300;
    const Toast toasts[] = {
        {"The interface missed 3 buffers.\r\n\r\nTry a larger buffer.", std::nullopt, "Audio dropped out", 1,
         Tone::Warning, true},
        {std::nullopt, std::nullopt, "Rig saved", 2, Tone::Success, true},
    };
    show_toasts(stack, ctx, toasts);
}

int distance(const std::uint8_t* a, const std::uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The frame of a popup at `r`: outline pixels on each side stand out from the fill just
// inside them, the corner pixel is not filled square, and the shadow darkens the page below.
void check_frame(const Pixels& p, const Rect& r, const std::uint8_t* page, const std::string& what) {
    SCOPED_TRACE(what);
    const int l = static_cast<int>(std::floor(r.min.x)), t = static_cast<int>(std::floor(r.min.y));
    const int rr = static_cast<int>(std::ceil(r.max.x)) - 1, b = static_cast<int>(std::ceil(r.max.y)) - 1;
    const int cx = (l + rr) / 2, cy = (t + b) / 2;
    struct Side {
        const char* name;
        int x, y, dx, dy;  // the edge pixel and the way in
    };
    const Side sides[] = {{"left", l, cy, 1, 0}, {"right", rr, cy, -1, 0}, {"top", cx, t, 0, 1}, {"bottom", cx, b, 0, -1}};
    for (const Side& s : sides) {
        // Unlike both the fill inside and the page (or shadow) outside: a clipped frame
        // shows the page on its edge.
        const std::uint8_t* edge = p.at(s.x, s.y);
        EXPECT_GE(distance(edge, p.at(s.x + 3 * s.dx, s.y + 3 * s.dy)), 6) << s.name << " outline at " << s.x << "," << s.y;
        EXPECT_GE(distance(edge, p.at(s.x - 2 * s.dx, s.y - 2 * s.dy)), 6) << s.name << " outline at " << s.x << "," << s.y;
    }
    // A rounded corner shows the page (or the shadow), not the fill.
    EXPECT_GE(distance(p.at(l, b), p.at(l + 3, b - 3)), 6) << "bottom-left corner";
    EXPECT_GE(distance(p.at(rr, b), p.at(rr - 3, b - 3)), 6) << "bottom-right corner";
    // Below the frame the page is darker than far from it.
    const int below = std::min(b + 8, p.height - 1);
    EXPECT_LT(p.at(cx, below)[0] + p.at(cx, below)[1] + p.at(cx, below)[2], page[0] + page[1] + page[2] - 3)
        << "shadow below at " << cx << "," << below;
}

// The toast cards of the stack, top to bottom, found down the column at `x`: runs of rows
// that differ from the page, split at the gap where the page shows through.
std::vector<std::pair<int, int>> card_rows(const Pixels& p, int x, const std::uint8_t* fill) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = 0; y < p.height; ++y) {
        const bool card = distance(p.at(x, y), fill) <= 2;
        if (card && start < 0) start = y;
        if (!card && start >= 0) {
            if (y - start > 10) runs.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return runs;
}

class PopupPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        for (const bool dark : {true, false}) {
            const KitTheme theme = dark ? KitTheme::dark_preset() : KitTheme::light_preset();
            Scene scene;
            auto ui = [&](Context& ctx) { draw_scene(ctx, theme, scene); };
            for (int i = 0; i < 4; ++i) screen->render(0, 0, 0, ui);
            const Pixels p = screen->render(0, 0, 0, ui);
            const std::string name = dark ? "kit-popups-dark.png" : "kit-popups-light.png";
            ASSERT_TRUE(test::write_png(test::picture_dir() / name, p));
            const std::uint8_t* page = p.at(screen_w / 2, screen_h - 4);
            const auto select = popup_rect(screen->context(), scene.select_popup);
            const auto menu = popup_rect(screen->context(), scene.menu_popup);
            ASSERT_TRUE(select && menu);
            check_frame(p, *select, page, std::string("select list ") + (dark ? "dark" : "light"));
            check_frame(p, *menu, page, std::string("menu ") + (dark ? "dark" : "light"));

            // Toast cards: 8 points apart (outline to outline), both with a shadow below.
            const Color raised = theme.raised;
            const std::uint8_t fill[3] = {raised.r, raised.g, raised.b};
            int x = screen_w - 60;
            const auto runs = card_rows(p, x, fill);
            ASSERT_EQ(runs.size(), 2u) << "toast cards down x=" << x;
            // Between the cards: rows where the page shows, in the cards' shadow (no brighter
            // than the page and as grey), not a toned outline or the top highlight.
            const auto spread = [](const std::uint8_t* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
            const auto sum = [](const std::uint8_t* c) { return c[0] + c[1] + c[2]; };
            int gap = 0;
            for (int y = runs[0].second + 1; y < runs[1].first; ++y) {
                const std::uint8_t* c = p.at(x, y);
                if (sum(c) <= sum(page) + 3 && spread(c) <= spread(page) + 6) ++gap;
            }
            RecordProperty(std::string("toast_gap_") + (dark ? "dark" : "light"), std::to_string(gap));
            EXPECT_EQ(gap, 8) << "rows between the cards' outlines";
        }
    }
};

const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitPopupPictures", "PopupsKeepOutlineCornersAndShadow", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new PopupPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
