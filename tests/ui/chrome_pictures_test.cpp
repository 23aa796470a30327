/*
 * Renders the window chrome and the shell modals off to picture files and probes single pixels
 * against the theme's colours. Each picture class loops over its shots: it builds a theme, sets
 * the language on the screen's context, draws through a closure and hands that to take_picture,
 * which fills the Pixels that are then probed. The probe positions are fixed points derived from
 * the bar heights and panel sizes, so a layout change means moving them too. The two constants at
 * the end register the classes as tests.
 */
#include "picture_frame.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/text/label.hpp"
#include "ui/chrome/about_logo.hpp"
#include "ui/chrome/status_bar.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/modals/shell_modals.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::GlScreen;
using kit::test::near;
using kit::test::Pixels;

// The probes below treat points and pixels as the same unit, and the middle column, 320, is used
// because it is clear of the logo.
constexpr int screen_w = 640;
constexpr int screen_h = 160;

// The bars' probes allow a step less than the other views' pictures.
constexpr int bar_slack = 2;

// The title bar (logo in it) over the window background and the status bar, dark and
// light, rounded and square, with Russian and Chinese status texts.
class UiChromePictures : public kit::test::PictureTest<> {
public:
    UiChromePictures() : PictureTest(screen_w, screen_h) {}
    void pictures(GlScreen& screen) override {
        // A shot sets theme, corner shape, language and texts together. The four shots pair both
        // themes with both corner shapes, so each corner check runs in dark and in light.
        struct Shot {
            const char* name;
            bool dark;
            bool rounded;
            kit::Language language;
            const char* engine;
            const char* status;
        } shots[] = {
            {"dark-ru", true, true, kit::Language::Russian, "-12 dB на выходе · 5,3 мс буфер · живой вход",
             "Сброс цепочки к настройкам по умолчанию"},
            {"light-zh", false, true, kit::Language::ChineseSimplified, "-12 dB 输出 · 5.3 毫秒缓冲", "已保存音色"},
            {"dark-hosted", true, false, kit::Language::ChineseSimplified, "-12 dB 输出", "演示乐句：清音琶音"},
            {"light-hosted", false, false, kit::Language::Russian, "-12 dB на выходе", "Слот B"},
        };
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            // The first colour fills the bar and the second draws its hairline. The same object
            // serves the drawing and the probes, so both always compare against one source.
            const TitleBarPalette palette{shot.dark ? Color::hex(0x15171E) : Color::hex(0xFFFFFF),
                                          shot.dark ? Color::hex(0x3A4052) : Color::hex(0xC4CAD6)};
            // Set on the context ahead of the picture, because the closure below does not choose a
            // language itself.
            kit::write_active_language(screen.context(), shot.language);
            const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                // The callback draws what goes inside the bar. Its result of 0 is a plain
                // placeholder here, as no shot depends on it.
                show_title_bar(root, palette, shot.rounded, [](kit::Ui& bar, bool) {
                    draw_about_logo(bar);
                    return std::uint8_t{0};
                });
                draw_status_bar(root, shot.engine, shot.status);
            });
            Pixels p;
            // A failed ASSERT returns from pictures(), so the shots after it are not taken. The
            // name in the file, such as ui-chrome-dark-ru.png, keeps the shots from overwriting
            // one another.
            ASSERT_TRUE(kit::test::take_picture(screen, "ui-chrome-" + std::string(shot.name) + ".png", ui, p));

            // The fill in the bar's middle row, clear of the logo.
            EXPECT_TRUE(near(p.at(screen_w / 2, 22), palette.fill, bar_slack)) << "fill at y 22";
            // The 1-point hairline along the bottom edge at y 43.5 covers pixel row 43.
            EXPECT_TRUE(near(p.at(screen_w / 2, 43), palette.hairline, bar_slack)) << "hairline at y 43.5";
            // The window background shows just below the bar.
            EXPECT_TRUE(near(p.at(screen_w / 2, 60), shot.dark ? window_background_dark : window_background_light,
                             bar_slack));
            // Rounded: the corner pixel shows what lies under the bar (the window
            // background, outside the bar's curve); square: the bar's fill reaches it.
            const Color corner_expected = shot.rounded ? (shot.dark ? window_background_dark : window_background_light)
                                                       : palette.fill;
            // The corner gets a tolerance of 24 where the probes above allow bar_slack, which is
            // 2.
            EXPECT_TRUE(near(p.at(0, 0), corner_expected, 24)) << "corner pixel";
            // With a tolerance that wide, a fill close to the window background could pass for it,
            // so a rounded corner must also differ from the fill by more than 1. For square bars
            // the fill is the expected colour, so the pixel is held against a near-black instead,
            // which neither 0x15171E nor 0xFFFFFF comes near.
            EXPECT_FALSE(near(p.at(0, 0), shot.rounded ? palette.fill : Color{1, 2, 3, 255}, 1)) << "corner pixel";
        }
    }
};

// The three shell modals over the window, dark in Russian and light in Chinese.
class UiModalPictures : public kit::test::PictureTest<> {
public:
    // The modals need a larger window than the bars: the widest panel is 560, which leaves 80 of
    // scrim on either side of it in 720.
    static constexpr int w = 720;
    static constexpr int h = 460;
    UiModalPictures() : PictureTest(w, h) {}
    void pictures(GlScreen& screen) override {
        // The width is the expected width of the panel, written out here instead of read from the
        // spec, so a changed spec shows up as a failure.
        struct Shot {
            const char* name;
            kit::ModalSpec spec;
            float width;
        };
        for (const bool dark : {true, false}) {
            const Shot shots[] = {
                {"tuner", tuner_modal_spec(dark ? ModalTexts{"Тюнер", "Закрыть", "Стандартный строй E"}
                                                : ModalTexts{"调音器", "关闭", "标准 E 调"}),
                 410.0f},
                {"settings", settings_modal_spec(dark ? ModalTexts{"Настройки", "Закрыть", "Звук и интерфейс"}
                                                      : ModalTexts{"设置", "关闭", "音频与界面"}),
                 560.0f},
                {"save", save_panel_modal_spec(dark ? ModalTexts{"Сохранить звук", "Закрыть", "Мой банк"}
                                                    : ModalTexts{"保存音色", "关闭", "我的音色库"}),
                 450.0f},
            };
            const kit::KitTheme theme = kit::test::picture_theme(dark);
            kit::write_active_language(screen.context(),
                                       dark ? kit::Language::Russian : kit::Language::ChineseSimplified);
            for (const Shot& shot : shots) {
                SCOPED_TRACE(shot.name);
                // Lives outside the closure, which overwrites it each time it runs. After
                // take_picture it holds the geometry of the last run, and the probes below are
                // placed from that.
                kit::ModalFrame shown;
                auto ui = [&](kit::Context& ctx) {
                    kit::install_theme(theme, ctx);
                    shell_panel_frame(ctx, dark);
                    // The dialog is drawn after the window frame, so that its scrim and panel lie
                    // over it.
                    shown = kit::show_modal_dialog(shot.spec, ctx, [&](kit::Ui& body) {
                        kit::label_show(body,
                                        dark ? "Настройте струну, пока стрелка не встанет в центр." : "调到指针居中为止。",
                                        kit::proportional_font(13.0f), theme.text, 360.0f);
                    });
                };
                Pixels p;
                ASSERT_TRUE(kit::test::take_picture(
                    screen, "ui-modal-" + std::string(dark ? "dark-" : "light-") + shot.name + ".png", ui, p,
                    {.settle = 6}));
                // The width is held to a hundredth of a point, while the centre may be off by up
                // to 1 from x 360.
                EXPECT_NEAR(shown.panel.width(), shot.width, 0.01f);
                EXPECT_NEAR(shown.panel.center().x, w / 2.0f, 1.0f);
                // The panel's body (raised) stands out from the scrim over the window.
                const int cx = static_cast<int>(shown.panel.center().x);
                // Six points above the bottom edge, to stay inside the panel and below the label
                // in its body.
                const int by = static_cast<int>(shown.panel.max.y - 6.0f);
                EXPECT_TRUE(near(p.at(cx, by), theme.raised, 3)) << "panel fill near its bottom";
                // At x 4 even the widest panel is far away, as it starts at (720 - 560) / 2 = 80.
                // A panel colour here would mean that the scrim is missing or the panel has
                // spread.
                EXPECT_FALSE(near(p.at(4, h / 2), theme.raised, 3)) << "scrim outside the panel";
            }
        }
    }
};

// Nothing reads the value; the test is registered as a side effect of initialising the constant,
// so removing the constant would silently drop the test.
const bool registered_bars = kit::test::register_picture_test<UiChromePictures>(
    "UiChromePictures", "TitleAndStatusBarsDarkAndLight", __FILE__, __LINE__);
const bool registered_modals = kit::test::register_picture_test<UiModalPictures>(
    "UiChromePictures", "ShellModalsDarkAndLight", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
