#include "../../app/fake_audio_port.hpp"
#include "../../app/temp_data_home.hpp"
#include "../../kit/picture_shot.hpp"
#include "shell_fixture.hpp"

#include "kit/i18n/language.hpp"
#include "ui/shell/shell_layout.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::near;
using kit::test::Pixels;

constexpr int shot_w = 1180;
constexpr int shot_h = 760;


// The whole shell at the window's default size, dark in German and light in Chinese,
// with an audio error (so the toasts show) and the about dialog in a second shot.
class UiShellPictures : public kit::test::PictureTest<app::test::TempDataHome> {
public:
    UiShellPictures() : PictureTest(shot_w, shot_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        struct Shot {
            const char* name;
            app::AppearanceMode appearance;
            kit::Language language;
            bool about;
        } shots[] = {
            {"dark-de", app::AppearanceMode::Dark, kit::Language::German, false},
            {"light-zh", app::AppearanceMode::Light, kit::Language::ChineseSimplified, false},
            {"about-dark-de", app::AppearanceMode::Dark, kit::Language::German, true},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            test::ShellToolkit toolkit;
            toolkit.context = &screen.context();
            auto port = std::make_shared<app::test::FakeAudioPort>();
            // No device opens, so the audio toasts show.
            port->start_failure = app::AudioError{app::AudioError::Kind::DeviceNotFound, "USB Interface"};
            // The about dialog shows where the rigs live: a folder of the same name each
            // run, so that its picture is the same from one run to the next.
            if (shot.about) {
                if (const char* pictures = std::getenv("TV_KIT_PICTURE_DIR")) {
                    const std::filesystem::path home = std::filesystem::path(pictures) / "ui-shell-about-data";
                    std::filesystem::remove_all(home);
                    std::filesystem::create_directories(home);
                    ::setenv("TESSARVOLIND_DATA_HOME", home.c_str(), 1);
                }
            }
            std::unique_ptr<app::AppState> app;
            screen.render(0, 0, 0, [&](kit::Context&) {
                app = app::create_app_state(toolkit, app::AppDependencies{port, nullptr, {}});
            });
            ASSERT_TRUE(app);
            app->theme.appearance = shot.appearance;
            app->theme.reduce_motion = true;
            app->ui.about_open = shot.about;
            kit::write_active_language(screen.context(), shot.language);
            toolkit.language = std::string(kit::language_code(shot.language));
            auto ui = [&](kit::Context&) { app::app_ui(*app, toolkit); };
            Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, "ui-shell-" + std::string(shot.name) + ".png", ui, p,
                                                {.settle = 8, .clear = 0.03f}));
            app.reset();
            if (shot.about) {
                if (const char* pictures = std::getenv("TV_KIT_PICTURE_DIR"))
                    std::filesystem::remove_all(std::filesystem::path(pictures) / "ui-shell-about-data");
                continue;
            }

            const bool dark = shot.appearance == app::AppearanceMode::Dark;
            // The title bar's hairline closes its 44 points; the window background shows
            // in the rack page's free area.
            EXPECT_FALSE(near(p.at(600, 43), dark ? window_background_dark : window_background_light, 1))
                << "hairline at y 43";
            EXPECT_TRUE(near(p.at(600, 600), dark ? window_background_dark : window_background_light))
                << "window background in the rack page";
            // The two split handles' grips: 236 from the left edge and 240 from the right.
            const Color background = dark ? window_background_dark : window_background_light;
            const int grip_y = (44 + 40 + shot_h - 29) / 2;
            EXPECT_FALSE(near(p.at(236 + 4, grip_y), background, 1)) << "the left split's handle";
            EXPECT_FALSE(near(p.at(shot_w - 240 - 4, grip_y), background, 1)) << "the right split's handle";
            EXPECT_TRUE(near(p.at(236 + 8 + 6, grip_y), background)) << "the rack page's margin right of the left split";
            // The alert toast (danger) sits in the lower right corner over the rail.
            EXPECT_FALSE(near(p.at(shot_w - 200, shot_h - 29 - 60), dark ? Color::hex(0x12141C) : Color::hex(0xEEF1F7), 2))
                << "the toasts";
        }
    }
};

const bool registered = kit::test::register_picture_test<UiShellPictures>(
    "UiShellPictures", "WholeShellDarkGermanLightChineseAndAbout", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
