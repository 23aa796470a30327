/*
 * Renders the update dialog in five phases, each under the dark and the light preset, checks that
 * the panel differs in colour from the area around it, and writes one PNG per picture. One screen
 * serves all ten pictures, and each picture is taken after several warm-up frames, because the
 * font atlas is uploaded again between frames. The test registers itself during static
 * initialisation, and only when an environment variable is set, so a run without it has no such
 * test at all.
 */
#include "../kit/gl_screen.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/theme/theme.hpp"
#include "update/update_dialog_model.hpp"
#include "update_ui/update_modal.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

namespace tv::update_ui {
namespace {

using kit::test::GlScreen;
using kit::test::Pixels;

constexpr int screen_w = 560;
constexpr int screen_h = 520;

update::Download offered() {
    update::Download d;
    d.version = "0.2.0";
    d.size = 84512345;
    return d;
}

// The dialog in the phases that differ most, dark and light, one PNG each.
class UpdateDialogPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        struct Shot {
            const char* name;
            update::UpdatePhase phase;
        } shots[] = {
            {"idle", update::phase::Idle{}},
            {"available", update::phase::Available{offered()}},
            {"downloading", update::phase::Downloading{33800000, 84512345}},
            {"ready-error", update::phase::Ready{offered(), "/tmp/x", std::string("The saved installer failed verification.")}},
            {"error", update::phase::Error{"could not reach the update service: timed out"}},
        };
        for (const bool dark : {true, false}) {
            kit::KitTheme theme = dark ? kit::KitTheme::dark_preset() : kit::KitTheme::light_preset();
            theme.reduce_motion = true;
            for (const Shot& shot : shots) {
                SCOPED_TRACE(shot.name);
                kit::Rect panel;
                auto ui = [&](kit::Context& ctx) {
                    kit::install_theme(theme, ctx);
                    // The id carries the shot's name, so the phases don't share one dialog id. The
                    // returned panel rectangle is kept outside the lambda, where the check after
                    // the last frame reads it.
                    panel = draw_update_modal(ctx, update_modal_id.with(shot.name), "0.1.14", true, shot.phase,
                                              update::update_texts_for("en"))
                                .panel;
                };
                const float clear = dark ? 0.1f : 0.9f;
                // The kit fonts rebake the atlas as new characters appear; upload it again each time.
                const auto frame = [&] {
                    const Pixels shown = screen->render(clear, clear, clear, [&](kit::Context& ctx) {
                        ui(ctx);
                    });
                    // This runs after the frame's pixels are taken, so a character first met in
                    // one frame can show properly only in the next.
                    kit::edit_style_and_fonts(screen->context(), [&](ImGuiIO&, ImGuiStyle&) {
                        if (screen->context().fonts().needs_rebuild()) screen->context().fonts().prepare_frame();
                        ImGui_ImplOpenGL3_DestroyFontsTexture();
                        ImGui_ImplOpenGL3_CreateFontsTexture();
                    });
                    return shown;
                };
                // Five frames are thrown away and the sixth is the picture.
                for (int i = 0; i < 5; ++i) frame();
                const Pixels p = frame();
                // The panel stands out from the scrim around it.
                const int cx = static_cast<int>(panel.center().x);
                const int cy = static_cast<int>(panel.min.y + 8.0f);
                // Samples the panel's middle column 8 pixels below its top edge against a point
                // near the screen's corner, comparing only the first channel.
                EXPECT_NE(p.at(cx, cy)[0], p.at(4, 4)[0]);
                const auto path = kit::test::picture_dir() /
                                  ("update-dialog-" + std::string(dark ? "dark-" : "light-") + shot.name + ".png");
                // A failed write ends the whole test, while a failed colour check lets the
                // remaining pictures be made.
                ASSERT_TRUE(kit::test::write_png(path, p)) << path;
            }
        }
    }
};

// GoogleTest needs tests registered before RUN_ALL_TESTS, which a namespace-scope initialiser
// ensures.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("UpdateDialogPictures", "PhasesDarkAndLight", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new UpdateDialogPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::update_ui
