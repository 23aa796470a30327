/*
 * Renders text fields, search fields, a select box and a menu bar in the dark and the light theme
 * side by side, and saves the result as a PNG. draw_column fills one half of the screen and forces
 * the popup and menus open through their ids, so no input events are needed. FieldPictures renders
 * a few frames, uploads the font atlas again, renders twice more and checks that the dark half
 * isn't blank. The test is registered by hand at start-up and exists only when the display
 * variable is set.
 */
#include "../gl_screen.hpp"

#include "kit/fields/search_field.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

constexpr int screen_w = 1200;
constexpr int screen_h = 820;

// Values the widgets work on, kept outside the drawing code so they last between frames.
// popup_query is handed over by pointer and must outlive the select box. Choice 1 is the Plexi
// entry.
struct Column {
    std::string name = "Crunch rig";
    std::string secret = "hunter2";
    std::string query = "amp";
    std::string popup_query = "";
    std::optional<std::size_t> choice = 1;
};

// Fields in each validation state, a select box with its popup open and a menu bar with
// an open menu and submenu, in one column of a theme.
void draw_column(Context& ctx, float x, const KitTheme& theme, Column& c) {
    // Both columns share one context, so the theme has to be installed before the column's widgets
    // are drawn; otherwise they'd take the other column's look.
    install_theme(theme, ctx);
    Ui root(ctx);
    Painter::current().fill_rect({{x, 0}, {x + screen_w / 2.0f, static_cast<float>(screen_h)}}, CornerRadii{},
                                 theme.background);
    // The theme name is part of the panel id. Both columns count their salts from 1, so without it
    // a dark field and its light twin would share an id.
    Ui ui(root, {{"zelko-panel-id", root_id("field-pictures").with(theme.dark ? "dark" : "light")}});
    const Id panel = root_id("field-pictures").with(theme.dark ? "dark" : "light");
    float y = 16.0f;
    // Places the cursor at the current y and then moves y on, so dy is the height reserved for the
    // row about to be drawn.
    auto at = [&](float dy) {
        ImGui::SetCursorScreenPos(ImVec2(x + 16.0f, y));
        y += dy;
    };
    using Kind = TextFieldValidation::Kind;
    const std::pair<Kind, const char*> states[] = {
        {Kind::None, ""}, {Kind::Valid, ""}, {Kind::Warning, "A rig with this name exists"}, {Kind::Error, "A name is needed"}};
    std::uint64_t salt = 1;
    for (const auto& [kind, message] : states) {
        // Rows with a message below them get 50 instead of 36. The four fields start at y 16, 52,
        // 88 and 138, and the next row at 188.
        at(kind == Kind::Warning || kind == Kind::Error ? 50.0f : 36.0f);
        TextField f(salt++, c.name);
        f.validation = {kind, message};
        f.hint = "Rig name";
        f.show(ui);
    }
    at(36.0f);
    TextField secret(salt++, c.secret);
    secret.secret = true;
    secret.show(ui);
    at(36.0f);
    // Local on purpose of a still picture: the text is rebuilt for each frame, so an edit wouldn't
    // last.
    std::string tempo = "120";
    TextField unit(salt++, tempo);
    unit.icon = icons::lines_aligned_right;
    unit.prefix = "BPM";
    unit.suffix = "beats";
    unit.monospace = true;
    unit.size = ControlSize::Large;
    unit.show(ui);
    at(36.0f);
    SearchField search(salt++, c.query);
    search.placeholder = "Search rigs";
    search.clear_label = "Clear search";
    search_field_show(search, ui);
    at(36.0f);
    // An empty query, so that the placeholder and the shortcut show instead of typed text.
    std::string empty;
    SearchField idle(salt++, empty);
    idle.placeholder = "Search rigs";
    idle.shortcut = "Ctrl+F";
    search_field_show(idle, ui);

    // The select box, open, at the right of the column.
    y = 16.0f;
    ImGui::SetCursorScreenPos(ImVec2(x + 330.0f, y));
    const std::vector<SelectOption> options{{std::nullopt, "Clean Twin", icons::document_with_a_check, true},
                                            {std::string("British crunch, 1968"), "Plexi", icons::download, true},
                                            {std::nullopt, "Mesa (not installed)", no_icon, false},
                                            {std::nullopt, "Straße Fuzz", no_icon, true}};
    SelectBox box;
    box.id_salt = salt++;
    box.search = SelectSearch{&c.popup_query, "Filter amps"};
    // The id must be built just as the select box builds its own, from the panel, the salt and
    // "popup". It is set before show, so the popup is already open when the box is drawn.
    set_popup_open(ctx, id_with_index(panel, box.id_salt).with("popup"), true);
    box.show(ui, c.choice, options);

    // The menu bar with Rig open and its Recent submenu.
    y = 470.0f;
    // Moves the cursor without reserving a row.
    at(0.0f);
    // These chains repeat the ids the menu code derives from the headings, so "Rig" and "Recent"
    // must match the labels used below. With another spelling the menus would stay closed.
    const Id rig_popup = panel.with("zelko-menu-button").with("Rig").with("popup");
    const Id recent = id_from_pair(rig_popup, "panel").with("zelko-menu-button").with("Recent");
    set_popup_open(ctx, rig_popup, true);
    // Marks Recent as the open submenu of Rig, and like the call above has to come before the menu
    // bar is drawn.
    menu_state_set(ctx, rig_popup, recent.with("submenu"), std::nullopt);
    menu_bar_navigation(ui, [&](Ui& bar) {
        menu_heading_button(bar, "Rig", [&](Ui& m) {
            MenuRow n = menu_label("New rig");
            n.icon = icons::save;
            n.shortcut = KeyShortcut{Modifiers::with_command(), Key::N};
            n.show(m);
            MenuRow metronome = menu_label("Metronome");
            metronome.checked = true;
            metronome.show(m);
            menu_heading_button(m, "Recent", [](Ui& sub) {
                menu_label("Clean Twin").show(sub);
                menu_label("Plexi crunch").show(sub);
            });
            MenuRow overwrite = menu_label("Overwrite factory rig");
            overwrite.warning = true;
            overwrite.show(m);
            MenuRow del = menu_label("Delete rig");
            del.destructive = true;
            del.icon = icons::indented_list;
            del.show(m);
            // A child Ui carries the disabled state, so this row alone is greyed and the rest of
            // the menu stays enabled.
            Ui off(m, {});
            off.set_enabled(false);
            menu_label("Export (no rig)").show(off);
        });
        menu_heading_button(bar, "Edit", [](Ui& m) { menu_label("Undo").show(m); });
        menu_heading_button(bar, "View", [](Ui& m) { menu_label("Zoom").show(m); });
    });
}

// Written as a plain Test with its own TestBody, because the TEST macros would register it
// unconditionally.
class FieldPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        // The other picture test of this process has just let go of the display; under a
        // loaded machine reconnecting can fail for a moment.
        std::unique_ptr<GlScreen> screen;
        tv::test::wait_for([&] { return (screen = GlScreen::open(screen_w, screen_h, why)) != nullptr; },
                           std::chrono::seconds(5), std::chrono::milliseconds(250));
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        // One set of values per column, declared outside the callback so that they survive all
        // renders.
        Column dark;
        Column light;
        auto ui = [&](Context& ctx) {
            draw_column(ctx, 0.0f, KitTheme::dark_preset(), dark);
            draw_column(ctx, screen_w / 2.0f, KitTheme::light_preset(), light);
        };
        for (int i = 0; i < 3; ++i) screen->render(0, 0, 0, ui);
        // The kit's fonts were built meanwhile: the backend uploads the new atlas.
        edit_style_and_fonts(screen->context(), [](ImGuiIO&, ImGuiStyle&) {
            // The old texture goes first, since creating a new one overwrites the handle the
            // backend keeps.
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        });
        screen->render(0, 0, 0, ui);
        // The first render after the upload is dropped and the second one is kept as the picture.
        const Pixels p = screen->render(0, 0, 0, ui);
        int differing = 0;
        // Samples every fourth pixel of the dark half, 150 by 205 points, and compares the first
        // channel with a pixel near its lower right corner. A blank column would give 0
        // differences.
        for (int y = 0; y < screen_h; y += 4)
            for (int x = 0; x < screen_w / 2; x += 4)
                if (p.at(x, y)[0] != p.at(590, screen_h - 8)[0]) ++differing;
        // This doesn't stop the test, so the picture is still written and can be looked at when
        // the count is too low.
        EXPECT_GT(differing, 500);
        const auto path = test::picture_dir() / "kit-fields-and-menus.png";
        ASSERT_TRUE(test::write_png(path, p)) << path;
        RecordProperty("pictures", path.string());
    }
};

// Runs during static initialisation, before the tests start, as RegisterTest requires. Without the
// variable the test is absent from the run and isn't reported as skipped. GoogleTest deletes the
// object the factory returns.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitControlPictures", "FieldsSelectPopupAndMenus", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new FieldPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
