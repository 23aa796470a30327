/*
 * Draws dialogs, toasts, callouts, cards and About pieces on a real OpenGL screen and saves six
 * PNG pictures for a person to look at. The lambda at the end registers the test during static
 * initialisation, and its body opens one GlScreen that the scenes share. Each scene function
 * installs its theme, paints a background and lays out widgets at fixed positions. The body
 * renders a scene five times, keeps the last frame, checks by a rough pixel count that something
 * was drawn, and writes the file. No picture is compared with a stored one, so a changed look does
 * not fail here.
 */
#include "../gl_screen.hpp"

#include "kit/chrome/window_chrome.hpp"
#include "kit/dialogs/about.hpp"
#include "kit/dialogs/callout.hpp"
#include "kit/dialogs/confirm_dialog.hpp"
#include "kit/dialogs/toasts.hpp"
#include "kit/layout/cards.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

// Layout and pixel count both lean on this size: the two-column scenes split at 550, and sampling
// each 4th pixel both ways gives 275 by 250, or 68750, samples over a full picture.
constexpr int screen_w = 1100;
constexpr int screen_h = 1000;

// Works on a copy, so the caller's theme stays as it was. With motion reduced, a picture does not
// depend on how far an animation has come after five frames.
KitTheme settled(KitTheme t) {
    t.reduce_motion = true;
    return t;
}

// A page under a typed confirmation, with the window's controls and two toasts.
void dialog_scene(Context& ctx, const KitTheme& theme, bool unsaved) {
    // The theme goes in before Ui is built and before anything is painted, so nothing below picks
    // up the theme of the scene drawn before this one.
    install_theme(theme, ctx);
    window_controls_hit_test(ctx);
    Ui ui(ctx);
    Painter::current().fill_rect({{0, 0}, {static_cast<float>(screen_w), static_cast<float>(screen_h)}}, CornerRadii::same(10),
                                 theme.background);
    ImGui::SetCursorScreenPos(ImVec2(24, 20));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(600);
    ImGui::BeginChild("page", ImVec2(600, 120));
    card_header_show(ui, CardHeader{"RIG LIBRARY", "Twelve rigs, three changed today.", "Clean Crunch", icons::archive_box, true, false});
    ImGui::EndChild();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // The unsaved scene shows the controls with the keyboard on Close (ring and glyphs).
    if (unsaved) ctx.request_focus(id_hash_str("zenvik-window-control", static_cast<std::uint8_t>(WindowControl::Close)));
    // Puts the left edge at 1100 - 55 - 14 = 1031. The focus request just above names Close by a
    // hash, which must equal the id the control builds for itself, or the ring is missing from the
    // picture.
    ImGui::SetCursorScreenPos(ImVec2(screen_w - 55.0f - 14.0f, 10));
    window_controls_show(ui, viewport_window_state(ctx), false, true, {"Close", "Minimize", "Maximize", "Restore"});
    paint_root_hairline(ctx);

    if (unsaved) {
        UnsavedChangesDialog d;
        d.subject = UnsavedSubject::closing("Tessarvolind");
        // The dialog object is built anew in each frame, so what it remembers between frames can
        // only hang on its id. The id therefore stays the same from frame to frame and differs
        // from that of the toasts.
        d.id = root_id("pictures").with("unsaved");
        d.detail = "Clean Crunch";
        d.second_detail = "Edited 4 minutes ago";
        d.show(ctx);
    } else {
        ConfirmDialog d;
        d.id = root_id("pictures").with("confirm");
        d.kind = ConfirmKind::Delete;
        d.message = "Clean Crunch and its two snapshots";
        d.body = "The rig is removed from the library. This cannot be undone.";
        d.token = "Delete";
        d.enter_cancels = true;
        d.show(ctx);
    }

    ToastStack stack;
    stack.dismiss_label = "Dismiss";
    stack.id = root_id("pictures").with("toasts");
    stack.max_width = 360;
    // The two toasts are the extremes of the layout: one has a title, an action and a message with
    // a blank line between CR LF breaks, the other has just a title.
    const Toast toasts[] = {
        {"The interface missed 3 buffers.\r\n\r\nTry a larger buffer.", "Restart audio", "Audio dropped out", 1, Tone::Warning, true},
        {std::nullopt, std::nullopt, "Rig saved", 2, Tone::Success, true},
    };
    show_toasts(stack, ctx, toasts);
}

// Notices, cards and the About pieces in one column of a theme.
void notices_column(Context& ctx, float x, const KitTheme& theme) {
    // Two calls share one frame, dark on the left and light on the right. Each installs its own
    // theme first, or the second column would come out in the colours of the first.
    install_theme(theme, ctx);
    Ui ui(ctx);
    Painter::current().fill_rect({{x, 0}, {x + screen_w / 2.0f, static_cast<float>(screen_h)}}, CornerRadii{},
                                 theme.background);
    // The theme goes into the base id because both columns live in one frame: with equal ids ImGui
    // would take the two child windows for one and append the second column to the first.
    const Id base = root_id("pictures").with(theme.dark ? "dark" : "light");
    ImGui::SetCursorScreenPos(ImVec2(x + 16, 14));
    ImGui::BeginChild(imgui_id(base.with("column")), ImVec2(screen_w / 2.0f - 32, screen_h - 20.0f), false, ImGuiWindowFlags_NoScrollbar);
    // The width picks the rest: 500 gives a box 70 high with the Info tone, 230 gives 110 with
    // Warning, and 130 gives 150 with Danger. Narrow boxes are taller because the same text wraps
    // to more lines.
    const float widths[] = {500, 230, 130};
    std::uint64_t salt = 0;
    for (const float w : widths) {
        ImGui::BeginChild(imgui_id(base.with(std::to_string(w))), ImVec2(w, w < 200 ? 150 : (w < 400 ? 110 : 70)), false, ImGuiWindowFlags_NoScrollbar);
        Callout c;
        c.tone = w > 400 ? Tone::Info : (w > 200 ? Tone::Warning : Tone::Danger);
        c.title = "Update ready";
        c.message = "Version 0.1.15 installs when you restart.";
        c.action_label = "Restart";
        c.dismissible = true;
        c.dismiss_label = "Dismiss";
        // The three callouts carry the same texts, so a fresh salt for each, 1 to 3, keeps their
        // ids apart.
        c.id_salt = ++salt;
        c.show(ui);
        ImGui::EndChild();
    }
    bool dismissed = false;
    notice_card_show(ui, theme, NoticeCard{"Input level is low", "Dismiss", "Raise the gain on your interface.", icons::warning,
                                           Tone::Warning, true},
                     dismissed, 500.0f);
    ImGui::Dummy(ImVec2(0, 6));
    section_header_show(ui, "Recent rigs", "12", true, true);
    paint_divider(ui);
    ImGui::BeginChild(imgui_id(base.with("empty")), ImVec2(500, 160), false, ImGuiWindowFlags_NoScrollbar);
    empty_state_panel(ui, EmptyState{"No takes yet", "Recorded takes of this session show up here.", icons::rosette_with_check, true});
    ImGui::EndChild();
    ImGui::EndChild();
}

// The About pieces in one column of a theme.
void about_column(Context& ctx, float x, const KitTheme& theme) {
    install_theme(theme, ctx);
    Ui ui(ctx);
    Painter::current().fill_rect({{x, 0}, {x + screen_w / 2.0f, static_cast<float>(screen_h)}}, CornerRadii{},
                                 theme.background);
    const Id base = root_id("pictures").with(theme.dark ? "about-dark" : "about-light");
    ImGui::SetCursorScreenPos(ImVec2(x + 24, 24));
    AboutInfo info;
    info.product_id = "tessarvolind";
    info.name = "Tessarvolind";
    info.version = "0.1.14";
    info.description = "Guitar amp, cabinet IR and looper";
    info.note = "21 reorderable effects.";
    info.id = base.with("about");
    info.facts = {{"Audio", "ALSA · 48 kHz · 128 frames", false}, {"Engine", "a1f09c2", true}};
    info.folder = AboutFolder{"Preset folder", "/home/ana/Music/rigs"};
    info.show_notices = true;
    info.show_shortcuts = true;
    const DialogTexts& texts = dialog_texts(ctx);
    ImGui::BeginChild(imgui_id(base.with("about-box")), ImVec2(500, 560), false, ImGuiWindowFlags_NoScrollbar);
    about_header_show(ui, theme, info, texts, AboutBadge{icons::rosette_with_check, Tone::Info});
    ImGui::Dummy(ImVec2(0, 14));
    about_facts_card(ui, theme, info, texts);
    ImGui::Dummy(ImVec2(0, 10));
    std::uint8_t result = 0;
    about_panel_show(ui, theme.text_muted, info, texts, result);
    ImGui::EndChild();
    // Shows the panel again at 300 wide instead of 500, to see it wrap. The first box ends at 24 +
    // 560 = 584, so 620 clears it.
    ImGui::SetCursorScreenPos(ImVec2(x + 24, 620));
    ImGui::BeginChild(imgui_id(base.with("about-narrow")), ImVec2(300, 120), false, ImGuiWindowFlags_NoScrollbar);
    about_panel_show(ui, theme.text_muted, info, texts, result);
    ImGui::EndChild();
}

// ASSERT_TRUE returns from this function alone: a file that cannot be written fails the test, but
// the pictures after it are still drawn and saved.
void save(const Pixels& p, const char* name) {
    const auto path = test::picture_dir() / name;
    ASSERT_TRUE(test::write_png(path, p)) << path;
}

// Counts sampled pixels whose first channel differs from one reference pixel, at x0 + 2 in row
// height - 30, which is taken as background. Half a screen gives 138 columns by 250 rows, 34500
// samples, of which more than 500 must differ. A difference in the other channels alone is not
// counted, and a widget placed over the reference pixel would turn the count around.
int differing_pixels(const Pixels& p, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < p.height; y += 4)
        for (int x = x0; x < x1; x += 4)
            if (p.at(x, y)[0] != p.at(x0 + 2, p.height - 30)[0]) ++n;
    return n;
}

// Serves as fixture and test in one: RegisterTest takes a factory, so TestBody is written out here
// instead of coming from a TEST_F macro.
class DialogPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        for (const bool dark : {true, false}) {
            for (const bool unsaved : {false, true}) {
                const KitTheme theme = settled(dark ? KitTheme::dark_preset() : KitTheme::light_preset());
                Pixels p;
                // Dialogs can size themselves from measurements of an earlier frame, so the first
                // frames may still shift. Each result replaces the one before, and the checks see
                // the fifth.
                for (int i = 0; i < 5; ++i)
                    p = screen->render(0, 0, 0, [&](Context& ctx) { dialog_scene(ctx, theme, unsaved); });
                EXPECT_GT(differing_pixels(p, 0, screen_w), 1000);
                const std::string name = std::string("kit-") + (unsaved ? "unsaved" : "confirm") + "-" +
                                         (dark ? "dark" : "light") + ".png";
                save(p, name.c_str());
            }
        }
        Pixels p;
        for (int i = 0; i < 5; ++i)
            p = screen->render(0, 0, 0, [&](Context& ctx) {
                notices_column(ctx, 0, settled(KitTheme::dark_preset()));
                notices_column(ctx, screen_w / 2.0f, settled(KitTheme::light_preset()));
            });
        EXPECT_GT(differing_pixels(p, 0, screen_w / 2), 500);
        EXPECT_GT(differing_pixels(p, screen_w / 2, screen_w), 500);
        save(p, "kit-notices.png");
        for (int i = 0; i < 5; ++i)
            p = screen->render(0, 0, 0, [&](Context& ctx) {
                about_column(ctx, 0, settled(KitTheme::dark_preset()));
                about_column(ctx, screen_w / 2.0f, settled(KitTheme::light_preset()));
            });
        EXPECT_GT(differing_pixels(p, 0, screen_w / 2), 500);
        save(p, "kit-about.png");
    }
};

// Runs before main, because gtest has to know the test before RUN_ALL_TESTS. Without the
// environment variable the test is not registered at all, so it is not reported as skipped or
// failed. gtest deletes the object that the factory returns.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitDialogPictures", "DialogsToastsCalloutsAndChromeDarkAndLight", nullptr, nullptr,
                            __FILE__, __LINE__, []() -> ::testing::Test* { return new DialogPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
