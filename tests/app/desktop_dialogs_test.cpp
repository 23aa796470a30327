/*
 * Runs the zenity dialogs against a shell script placed on PATH, then against a PATH without any
 * zenity, and checks window titles separately. The script records its arguments in a file and
 * prints a chosen answer, so one call shows both what the dialog asked for and how it read the
 * reply. PATH belongs to the whole process, so each user of it saves the old value and puts it
 * back.
 */
#include "app/desktop_file_dialogs.hpp"

#include "app/action_dispatcher.hpp"
#include "app/window_title.hpp"

#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tv::app {
namespace {

// A stand-in zenity first on PATH: it writes its arguments one per line and answers as
// scripted.
class ZenityDialogs : public test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        // This folder becomes the whole PATH, so an installed zenity cannot be found by name.
        bin_ = base() / "bin";
        std::filesystem::create_directories(bin_);
        ::setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        TempDataHome::TearDown();
    }
    // Writes the script anew, so a later call replaces the earlier answer. The answer sits inside
    // single quotes and must not contain one itself. Arguments are recorded before the exit, so
    // they can be read after a cancel as well.
    void fake_zenity(const std::string& answer, int exit_code) const {
        const auto script = bin_ / "zenity";
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (base() / "args.txt").string() + "'\nprintf '%s\\n' '" + answer + "'\nexit " +
                               std::to_string(exit_code) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    // Returns the arguments of the latest call only, because the script overwrites its record each
    // time.
    std::vector<std::string> arguments() const {
        std::vector<std::string> lines;
        std::string text = read_file(base() / "args.txt");
        std::size_t start = 0;
        // Every argument ends in a newline, so the text "--save\n--title=A b\n" gives "--save" and
        // "--title=A b". Anything after the last newline would be dropped.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    std::filesystem::path bin_;
    std::string saved_path_;
};

TEST_F(ZenityDialogs, EachDialogGetsItsTitleFilterAndNameAsSingleArguments) {
    ZenityFileDialogs dialogs;
    fake_zenity("/tmp/with space/Lead it.tvpreset.json", 0);
    // The spaces in the path survive, and the newline that the script prints after it is not part
    // of the result.
    EXPECT_EQ(dialogs.export_rig_dialog("Lead it"), std::filesystem::path("/tmp/with space/Lead it.tvpreset.json"));
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--save",
                                                     "--title=Export Guitar Rig Preset (.tvpreset.json)",
                                                     "--filename=Lead it.tvpreset.json",
                                                     "--file-filter=Tessarvolind Preset | *.json"}));

    // The script still answers with the same path, so here only the presence of a result counts
    // and the arguments are the real check.
    EXPECT_TRUE(dialogs.import_rig_dialog());
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection",
                                                     "--title=Import Guitar Rig Preset (.tvpreset.json)",
                                                     "--file-filter=Tessarvolind Preset | *.json"}));

    EXPECT_TRUE(dialogs.pick_cabinet_ir_file());
    EXPECT_EQ(arguments().at(1), "--title=Load Guitar Cabinet Impulse Response (.wav)");
    EXPECT_EQ(arguments().at(2), "--file-filter=WAV Impulse Response | *.wav");

    // The folder dialog is expected to start here, so the folder is created first. The trailing
    // slash in the expected argument marks it as a folder to open, not a name to select.
    std::filesystem::create_directories(base() / "home" / "Documents");
    EXPECT_TRUE(dialogs.choose_plugin_folder_dialog());
    EXPECT_EQ(arguments(), (std::vector<std::string>{
                               "--file-selection", "--directory",
                               "--title=Choose DAW VST3 Folder to Export Tessarvolind.vst3 (e.g. Documents\\VST3)",
                               "--filename=" + (base() / "home" / "Documents").string() + "/"}));
    EXPECT_TRUE(dialogs.available());

    fake_zenity("", 1);  // the player's cancel
    EXPECT_EQ(dialogs.import_rig_dialog(), std::nullopt);
    // A cancel gives no path, but it must not make the dialogs count as unavailable.
    EXPECT_TRUE(dialogs.available());
}

// Needs the full application state, since the message appears in its status line.
class MissingDialogs : public test::AppFixture {};

TEST_F(MissingDialogs, WithoutZenityEveryDialogSaysSoInsteadOfLookingCancelled) {
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    std::filesystem::create_directories(base() / "empty-bin");
    ::setenv("PATH", (base() / "empty-bin").c_str(), 1);
    // Replaces the scripted dialogs of the fixture with the real ones, which now find no zenity.
    app->dialogs = std::make_shared<ZenityFileDialogs>();
    for (const Action& action : std::vector<Action>{actions::ImportRig{}, actions::ExportRig{}, actions::ExportPlugin{},
                                                     actions::LoadCabinetIr{}}) {
        // Overwrites the alert of the previous round; otherwise that one could satisfy the checks
        // for an action that posted nothing.
        app->status.post(StatusKind::Notice, "before");
        apply_actions(*app, {action});
        EXPECT_EQ(status_text(), "No file dialog is available: install xdg-desktop-portal or zenity");
        EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    }
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(WindowTitle, MarksUnsavedNamesAndPicksChineseTexts) {
    EXPECT_EQ(window_title("Lead", true), "\u2022 Lead \u2014 Tessarvolind");
    EXPECT_EQ(window_title("Lead", false), "Lead \u2014 Tessarvolind");
    // Without a name the title is the application's alone, and the mark for unsaved edits is left
    // out too.
    EXPECT_EQ(window_title("", true), "Tessarvolind");
    EXPECT_TRUE(uses_chinese_text("zh-CN"));
    // The script subtag counts as Chinese just like the region one; a missing language does not.
    EXPECT_TRUE(uses_chinese_text("zh-Hant"));
    EXPECT_FALSE(uses_chinese_text("ja"));
    EXPECT_FALSE(uses_chinese_text(std::nullopt));
}

}  // namespace
}  // namespace tv::app
