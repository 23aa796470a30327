#include "app/platform/folder_opener.hpp"

#include "app/storage/rig_library.hpp"
#include "common/tracked_threads.hpp"
#include "tv_test/sanitizer_slowdown.hpp"
#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace tv::app {
namespace {

class FolderOpener : public test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        bin_ = base() / "bin";
        std::filesystem::create_directories(bin_);
        ::setenv("PATH", bin_.c_str(), 1);
        // Each call takes a message out, so the loop runs until nothing from an earlier test is
        // left.
        while (take_opener_error()) {
        }
    }
    void TearDown() override {
        // Each opener's watcher ends with its opener; joined here, none outlives the test.
        EXPECT_TRUE(join_tracked_threads(tv::test::sanitizer_scaled(std::chrono::milliseconds(10000))));
        ::setenv("PATH", saved_path_.c_str(), 1);
        TempDataHome::TearDown();
    }

    // A stand-in opener that records its arguments, one per line, and exits with the code.
    void fake_opener(int exit_code) const {
        const auto script = bin_ / "xdg-open";
        // The script writes to args.tmp and then renames it, so a polling test sees either no
        // args.txt or a finished one. The mv needs its full path because PATH holds only the
        // private folder. The first line is the argument count: one folder gives 1, then the
        // folder.
        write_file(script, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                               (base() / "args.tmp").string() + "' && /bin/mv '" + (base() / "args.tmp").string() + "' '" +
                               (base() / "args.txt").string() + "'\nexit " + std::to_string(exit_code) + "\n");
        ::chmod(script.c_str(), 0755);
    }

    // Checks about every 5 ms for up to 10 seconds; an empty result means no message came in that
    // time.
    static std::optional<std::string> wait_for_opener_error() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto message = take_opener_error()) return message;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::string saved_path_;
    std::filesystem::path bin_;
};

TEST_F(FolderOpener, FailingOpenerLeavesItsMessage) {
    fake_opener(3);
    // Succeeds although the script exits with 3, since the call reports only whether the opener
    // started.
    ASSERT_TRUE(reveal_rig_folder().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(root() / "presets"));
    EXPECT_EQ(wait_for_opener_error(), "Could not open " + presets_dir_text() + ": xdg-open exited with 3");
    EXPECT_FALSE(take_opener_error().has_value()) << "taking empties the slot";
}

// The folder reaches the opener as exactly one argument, whatever characters it holds.
TEST_F(FolderOpener, FolderIsOneArgumentWithoutShell) {
    fake_opener(0);
    // The quote, the substitutions and the semicolon would change or split the name if a shell
    // read it, and the recorded count and text would then differ.
    const auto folder = base() / "it's a $(touch pwned) `x` ; folder";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(open_folder_in_desktop(folder).has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(base() / "args.txt").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(read_file(base() / "args.txt"), "1\n" + folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(base() / "pwned"));
    EXPECT_FALSE(take_opener_error().has_value()) << "exit code 0 stores nothing";
}

TEST_F(FolderOpener, MissingOpener) {
    auto opened = reveal_rig_folder();
    ASSERT_FALSE(opened.has_value());
    const auto& io = std::get<engine::RackError::Io>(opened.error().value);
    EXPECT_EQ(io.action, "open");
    EXPECT_EQ(io.path, presets_dir_text());
    EXPECT_EQ(io.message, "the desktop could not start `xdg-open`: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tv::app
