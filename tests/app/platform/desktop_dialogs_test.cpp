#include "app/platform/desktop_file_dialogs.hpp"

#include "app/actions/action_dispatcher.hpp"
#include "app/platform/window_title.hpp"

#include "../app_fixture.hpp"
#include "../stand_in_zenity.hpp"
#include "tv_test/audio_daemons.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tv::app {
namespace {

// No session bus to find a portal on.
class NoSessionBus {
public:
    // The bus address names a socket in the test's folder. The runtime folder is redirected as
    // well, because D-Bus clients may look for a socket named bus there.
    NoSessionBus(const std::filesystem::path& folder)
        : address_("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str()),
          runtime_("XDG_RUNTIME_DIR", folder.c_str()) {}

private:
    tv::test::ScopedEnv address_;
    tv::test::ScopedEnv runtime_;
};

class ZenityDialogs : public test::StandInZenity {
protected:
    void check_arguments(FileDialogs& dialogs);
};

TEST_F(ZenityDialogs, EachDialogGetsItsTitleFilterAndNameAsSingleArguments) {
    ZenityFileDialogs dialogs;
    check_arguments(dialogs);
}

TEST_F(ZenityDialogs, WithoutAPortalTheDesktopDialogsStartZenity) {
    // Comes before the dialogs are constructed, so they cannot reach the real bus even in their
    // constructor.
    NoSessionBus no_bus(base());
    DesktopFileDialogs dialogs(std::chrono::seconds(20));
    check_arguments(dialogs);
}

void ZenityDialogs::check_arguments(FileDialogs& dialogs) {
    // The space in the path would expose an answer cut at blanks.
    fake_zenity("/tmp/with space/Lead it.tvpreset.json", 0);
    EXPECT_EQ(dialogs.export_rig_dialog("Lead it"), std::filesystem::path("/tmp/with space/Lead it.tvpreset.json"));
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--save",
                                                     "--title=Export Guitar Rig Preset (.tvpreset.json)",
                                                     "--filename=Lead it.tvpreset.json",
                                                     "--file-filter=Tessarvolind Preset | *.json"}));

    EXPECT_TRUE(dialogs.import_rig_dialog());
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection",
                                                     "--title=Import Guitar Rig Preset (.tvpreset.json)",
                                                     "--file-filter=Tessarvolind Preset | *.json"}));

    EXPECT_TRUE(dialogs.pick_cabinet_ir_file());
    EXPECT_EQ(arguments().at(1), "--title=Load Guitar Cabinet Impulse Response (.wav)");
    // Both cases of the extension: zenity matches them as written, so CAB.WAV shows too.
    EXPECT_EQ(arguments().at(2), "--file-filter=WAV Impulse Response | *.wav *.WAV");

    // The start folder expected below is Documents under the test's home, so it is created first.
    // The slash at the end of --filename makes zenity open that folder rather than preselect it by
    // name.
    std::filesystem::create_directories(base() / "home" / "Documents");
    EXPECT_TRUE(dialogs.choose_plugin_folder_dialog());
    EXPECT_EQ(arguments(), (std::vector<std::string>{
                               "--file-selection", "--directory",
                               "--title=Choose DAW VST3 Folder to Export Tessarvolind.vst3 (e.g. Documents\\VST3)",
                               "--filename=" + (base() / "home" / "Documents").string() + "/"}));
    EXPECT_TRUE(dialogs.available());

    fake_zenity("", 1);  // the player's cancel
    EXPECT_EQ(dialogs.import_rig_dialog(), std::nullopt);
    // A cancel returns nothing but leaves the dialogs available, unlike a missing program in the
    // test below.
    EXPECT_TRUE(dialogs.available());
}

class MissingDialogs : public test::AppFixture {};

TEST_F(MissingDialogs, WithoutZenityEveryDialogSaysSoInsteadOfLookingCancelled) {
    const char* path = std::getenv("PATH");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = path ? path : "";
    std::filesystem::create_directories(base() / "empty-bin");
    ::setenv("PATH", (base() / "empty-bin").c_str(), 1);
    NoSessionBus no_bus(base());
    app->dialogs = std::make_shared<DesktopFileDialogs>(std::chrono::seconds(20));
    // Still true at this point: the absence is noticed only when a dialog is tried, and after the
    // loop the same call gives false.
    EXPECT_TRUE(app->dialogs->available());
    for (const Action& action : std::vector<Action>{actions::ImportRig{}, actions::ExportRig{}, actions::ExportPlugin{},
                                                     actions::LoadCabinetIr{}}) {
        // Resets text and kind in each round, so the alert checked below must come from this
        // action and not from the one before.
        app->status.post(StatusKind::Notice, "before");
        apply_actions(*app, {action});
        EXPECT_EQ(status_text(), "No file dialog is available: install xdg-desktop-portal or zenity");
        EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    }
    EXPECT_FALSE(app->dialogs->available());
    ::setenv("PATH", saved.c_str(), 1);
}

// An empty name drops the marker even when unsaved: the title is then the program's name alone and
// the label is empty. For the language, zh-CN and zh-Hant both count as Chinese, while ja and no
// language at all do not.
TEST(WindowTitle, MarksUnsavedNamesAndPicksChineseTexts) {
    EXPECT_EQ(window_title("Lead", true), "\u2022 Lead \u2014 Tessarvolind");
    EXPECT_EQ(window_title("Lead", false), "Lead \u2014 Tessarvolind");
    EXPECT_EQ(window_title("", true), "Tessarvolind");
    EXPECT_EQ(label_with_marker("", true), "");
    EXPECT_EQ(label_with_marker("Lead", false), "Lead");
    EXPECT_EQ(label_with_marker("Lead", true), "\u2022 Lead");
    EXPECT_TRUE(uses_chinese_text("zh-CN"));
    EXPECT_TRUE(uses_chinese_text("zh-Hant"));
    EXPECT_FALSE(uses_chinese_text("ja"));
    EXPECT_FALSE(uses_chinese_text(std::nullopt));
}

}  // namespace
}  // namespace tv::app
