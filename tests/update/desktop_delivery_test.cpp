/*
 * Checks how a saved file is shown in the file manager or opened, without touching a real desktop.
 * Shell scripts named gdbus and xdg-open are put first on PATH and append their arguments to a
 * log, which the tests compare with the exact calls expected. The programs may still be running
 * when deliver_path returns, so the log is read through a bounded wait for a number of finished
 * calls.
 */
#include "update/desktop_delivery.hpp"

#include "tv_test/temp_dir.hpp"
#include "update_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tv::update {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(FileUri, EncodesEveryByteOutsideTheSafeSet) {
    EXPECT_EQ(file_uri_for_path("/home/a b/\xC3\xBC.txt"), "file:///home/a%20b/%C3%BC.txt");
    // The single quote has to be encoded because the URI is later placed between single quotes in
    // the gdbus argument. A line break becomes %0A, while ~ - . and _ pass unchanged.
    EXPECT_EQ(file_uri_for_path("/x/50%'s\n~-._"), "file:///x/50%25%27s%0A~-._");
}

// Stand-in gdbus and xdg-open first on PATH, each writing its arguments (one per line, then "end").
class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = dir_.file("bin");
        fs::create_directories(bin_);
        // The expression goes into the script unexpanded and is read when the script runs, so a
        // test can make gdbus fail through the environment.
        stand_in("gdbus", "${GDBUS_EXIT:-0}");
        stand_in("xdg-open", "0");
        ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("DELIVERY_LOG", dir_.file("log").c_str(), 1);
        file_ = dir_.file("some folder") + "/saved 'installer'.AppImage";
        fs::create_directories(dir_.file("some folder"));
        write_text(file_, "x");
    }

    void stand_in(const std::string& name, const std::string& exit_code) {
        const std::string path = bin_ + "/" + name;
        write_text(path, "#!/bin/sh\n{ echo \"" + name + "\"; for a in \"$@\"; do echo \"[$a]\"; done; echo end; } >> \"$DELIVERY_LOG\"\nexit " + exit_code + "\n");
        ::chmod(path.c_str(), 0755);
    }

    // The log once it holds `ends` finished calls (bounded wait).
    std::string log_after(int ends) const {
        // 200 tries 25 ms apart wait about 5 s. If the calls do not finish by then, the log as it
        // stands is returned and the caller's comparison shows what is missing.
        for (int i = 0; i < 200; ++i) {
            const std::string log = read_text(dir_.file("log"));
            std::size_t n = 0;
            for (std::size_t at = log.find("end\n"); at != std::string::npos; at = log.find("end\n", at + 1)) ++n;
            if (n >= static_cast<std::size_t>(ends)) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return read_text(dir_.file("log"));
    }

    tv::test::TempDir dir_{"tv-delivery"};
    std::string bin_;
    std::string file_;
};

TEST_F(DeliveryTest, RevealAsksTheFileManagerWithTheExactArguments) {
    // The path goes in as a link, but the file's canonical path is expected in the call, so links
    // are resolved before the URI is made.
    fs::create_symlink(file_, dir_.file("link"));
    ASSERT_TRUE(deliver_path(dir_.file("link"), DeliveryAction::Reveal).has_value());
    const std::string canonical = fs::canonical(file_).string();
    EXPECT_EQ(log_after(1), "gdbus\n[call]\n[--session]\n[--dest]\n[org.freedesktop.FileManager1]\n[--object-path]\n"
                            "[/org/freedesktop/FileManager1]\n[--method]\n[org.freedesktop.FileManager1.ShowItems]\n"
                            "[['" + file_uri_for_path(canonical) + "']]\n[]\nend\n");
}

TEST_F(DeliveryTest, WithoutAFileManagerTheFolderOpens) {
    const std::string folder = fs::canonical(file_).parent_path().string();
    ::setenv("GDBUS_EXIT", "1", 1);
    ASSERT_TRUE(deliver_path(file_, DeliveryAction::Reveal).has_value());
    // Two finished calls are awaited: the failing gdbus, then xdg-open on the folder. The log
    // holds both, hence a search instead of an equality.
    const std::string failed = log_after(2);
    EXPECT_NE(failed.find("xdg-open\n[" + folder + "]\nend\n"), std::string::npos) << failed;

    fs::remove(bin_ + "/gdbus");
    // Starts the count again at zero; with the old log, log_after(1) would return at once.
    fs::remove(dir_.file("log"));
    ASSERT_TRUE(deliver_path(file_, DeliveryAction::Reveal).has_value());
    EXPECT_EQ(log_after(1), "xdg-open\n[" + folder + "]\nend\n");
}

TEST_F(DeliveryTest, OpenStartsXdgOpenOnTheFile) {
    ASSERT_TRUE(deliver_path(file_, DeliveryAction::Open).has_value());
    EXPECT_EQ(log_after(1), "xdg-open\n[" + fs::canonical(file_).string() + "]\nend\n");
}

TEST_F(DeliveryTest, ErrorTexts) {
    EXPECT_EQ(deliver_path(dir_.file("some folder"), DeliveryAction::Reveal).error().text(),
              "desktop delivery path is not a file: " + dir_.file("some folder"));
    EXPECT_EQ(deliver_path(dir_.file("missing"), DeliveryAction::Reveal).error().text(),
              "desktop delivery path does not exist: " + dir_.file("missing"));
    // Removing the script is not enough: PATH is also cut down to the test's folder, so an
    // installed xdg-open cannot be found in its place.
    fs::remove(bin_ + "/xdg-open");
    ::setenv("PATH", bin_.c_str(), 1);
    auto failed = deliver_path(file_, DeliveryAction::Open);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), "could not open desktop delivery " + fs::canonical(file_).string() +
                                         ": No such file or directory (os error 2)");
    const std::string bad = dir_.file("bad\xFF" "name");
    // The byte FF is not valid UTF-8, so the text shows U+FFFD, encoded as EF BF BD. The error is
    // built directly and needs no such file on disk.
    EXPECT_EQ(DesktopDeliveryError{DesktopDeliveryError::NotFound{bad}}.text(),
              "desktop delivery path does not exist: " + dir_.file("bad\xEF\xBF\xBDname"));
}

}  // namespace
}  // namespace tv::update
