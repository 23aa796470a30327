/*
 * Tests the about dialog and the toasts in two ways: by drawing the shell, finding a control by
 * its accessible label and clicking it, and by calling the functions that build the records and
 * toasts directly. The fixture reports queued actions without applying them, so the tests set
 * state such as about_open or settings_open by hand and then check which actions a frame queued.
 */
#include "shell_fixture.hpp"

#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "ui/shell/about_dialog.hpp"
#include "ui/shell/toast_stack.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using test::DrawnShell;

class UiAboutToasts : public test::ShellFixture {
protected:
    void SetUp() override {
        // The base creates the application state; accessibility is switched on here because
        // control looks labels up among the frame's access nodes.
        ShellFixture::SetUp();
        kit.viewport = {1180.0f, 760.0f};
        kit.context().set_accessibility(true);
    }
    // The control whose accessible label is `label`, in the last frame drawn.
    std::optional<kit::Rect> control(const DrawnShell& drawn, std::string_view label) const {
        // The first node with the label wins, so a label looked up here should be unique on
        // screen. A node whose id sensed no rectangle in that frame also gives nullopt.
        for (const auto& [id, node] : drawn.output.access_nodes)
            if (node.label && *node.label == label) return drawn.rect_of(id);
        return std::nullopt;
    }
};

TEST_F(UiAboutToasts, TheFolderLinkQueuesOpenPresetFolderAndTheDialogStays) {
    app->rig.rig_folder_text = "/tmp/rigs";
    app->ui.about_open = true;
    // Twelve frames of 0.05 s give the dialog 0.6 s to settle, so the link is located where the
    // click will find it.
    const DrawnShell shown = settle({}, 12);
    const std::optional<kit::Rect> link = control(shown, kit::dialog_texts(kit.context()).open_folder);
    ASSERT_TRUE(link) << "the folder row's link is shown";
    // click returns just the frame of the release, so the action has to be queued there to be
    // counted.
    const DrawnShell clicked = click(link->center());
    EXPECT_EQ(clicked.count<app::actions::OpenPresetFolder>(), 1);
    EXPECT_EQ(clicked.count<app::actions::ShowAbout>(), 0) << "the dialog stays open";
}

TEST_F(UiAboutToasts, EscapeClosesTheDialogWithShowAboutFalse) {
    app->ui.about_open = true;
    settle({}, 12);
    const DrawnShell closed = draw({kit::test::press(kit::Key::Escape), kit::test::release(kit::Key::Escape)});
    ASSERT_EQ(closed.count<app::actions::ShowAbout>(), 1);
    // ShowAbout carries an open flag, so its count alone would not prove that the dialog is asked
    // to close.
    for (const app::Action& a : closed.actions.actions)
        if (const auto* about = std::get_if<app::actions::ShowAbout>(&a)) EXPECT_FALSE(about->open);
}

TEST_F(UiAboutToasts, WithoutAKnownFolderThereIsNoLink) {
    app->rig.rig_folder_text.clear();
    app->ui.about_open = true;
    const DrawnShell shown = settle({}, 12);
    EXPECT_FALSE(control(shown, kit::dialog_texts(kit.context()).open_folder));
    // The same rule one level down: an empty folder text gives a record without a path, and
    // about_info then carries no folder.
    const AboutRecord record = about_record(kit.context(), "", false);
    EXPECT_FALSE(record.folder_path);
    EXPECT_FALSE(about_info(record).folder);
}

// The last argument of about_record picks the edition line. about_sheet_width keeps 424, raises
// 100 to 240 and answers 520 for NaN, so even that yields a finite width.
TEST_F(UiAboutToasts, TheRecordsLinesByEditionAndWidth) {
    const AboutRecord desktop = about_record(kit.context(), "/tmp/rigs", false);
    EXPECT_EQ(desktop.tagline, "Guitar amp, cabinet IR and looper");
    EXPECT_EQ(desktop.count_line, "21 reorderable effects.");
    EXPECT_EQ(desktop.edition_line, "Standalone + VST3");
    EXPECT_EQ(desktop.folder_label, std::optional<std::string>("Preset folder"));
    EXPECT_EQ(about_record(kit.context(), "", true).edition_line, "VST3 / AU");
    EXPECT_FLOAT_EQ(about_sheet_width(424.0f), 424.0f);
    EXPECT_FLOAT_EQ(about_sheet_width(100.0f), 240.0f);
    EXPECT_FLOAT_EQ(about_sheet_width(NAN), 520.0f);
    kit::write_active_language(kit.context(), kit::Language::German);
    EXPECT_EQ(about_record(kit.context(), "", false).count_line, "21 Effekte in frei wählbarer Reihenfolge.");
    EXPECT_EQ(about_record(kit.context(), "", false).edition_line, "Eigenständige App + VST3");
    kit::write_active_language(kit.context(), kit::Language::Japanese);
    EXPECT_EQ(about_record(kit.context(), "", false).edition_line, "スタンドアロン版 + VST3");
}

TEST_F(UiAboutToasts, ToastsByErrorSettingsAndLanguage) {
    // The second argument tells whether the settings are open, the third picks the Chinese texts;
    // without an error there is no toast.
    EXPECT_TRUE(shell_toasts(std::nullopt, false, false).empty());
    // The toasts' texts point into the error text, which outlives them.
    const std::optional<std::string> error = "device gone";
    const auto both = shell_toasts(error, false, false);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].toast.title, "Audio is not available");
    EXPECT_EQ(both[0].toast.message, std::optional<std::string_view>("device gone"));
    EXPECT_EQ(both[0].toast.action, std::optional<std::string_view>("Restart audio"));
    EXPECT_EQ(both[0].toast.tone, kit::Tone::Danger);
    EXPECT_FALSE(both[0].toast.dismissible);
    EXPECT_EQ(both[1].toast.title, "Audio device");
    EXPECT_FALSE(both[1].toast.message);
    EXPECT_EQ(both[1].toast.action, std::optional<std::string_view>("Open settings"));
    EXPECT_EQ(both[1].toast.tone, kit::Tone::Warning);
    const auto settings_open = shell_toasts(error, true, false);
    ASSERT_EQ(settings_open.size(), 1u) << "with the settings open only the alert";
    EXPECT_EQ(settings_open[0].answer, ToastAnswer::RestartAudio);
    const auto chinese = shell_toasts(error, false, true);
    EXPECT_EQ(chinese[0].toast.title, "音频设备不可用");
    EXPECT_EQ(chinese[0].toast.action, std::optional<std::string_view>("重启音频"));
    EXPECT_EQ(chinese[1].toast.title, "音频设备");
    EXPECT_EQ(chinese[1].toast.action, std::optional<std::string_view>("打开设置"));
}

TEST_F(UiAboutToasts, EachPressOfRestartAudioQueuesOneRestartAndOpenSettingsOpensThem) {
    app->session.not_running_text = "device gone";
    const DrawnShell shown = settle({}, 8);
    const std::optional<kit::Rect> restart = control(shown, "Restart audio");
    ASSERT_TRUE(restart);
    // The rectangle found once serves both presses: RestartAudio is queued but not carried out, so
    // the error text, and with it the toast, remains.
    for (int press = 0; press < 2; ++press) {
        const DrawnShell clicked = click(restart->center());
        EXPECT_EQ(clicked.count<app::actions::RestartAudio>(), 1) << "press " << press;
    }
    const std::optional<kit::Rect> open = control(settle({}, 2), "Open settings");
    ASSERT_TRUE(open);
    const DrawnShell opened = click(open->center());
    ASSERT_EQ(opened.count<app::actions::ShowSettings>(), 1);
    // ShowSettings was likewise only queued, so the flag is set by hand to see the toast go.
    app->ui.settings_open = true;
    EXPECT_FALSE(control(settle({}, 2), "Open settings")) << "the settings toast goes while the settings are open";
}

}  // namespace
}  // namespace tv::ui
