#include "app/storage/settings_store.hpp"

#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace tv::app {
namespace {

class ReplaceWriteDurability : public test::TempDataHome {};

// Run only from the test below, under strace.
TEST_F(ReplaceWriteDurability, DISABLED_SaveOnce) {
    StoredSettings settings;
    settings.last_preset = StoredVoice{"Durable", std::string("user")};
    ASSERT_TRUE(save_settings(settings).has_value());
}

// A power loss right after a save must not leave an empty file behind the new name:
// the transient's bytes reach the disk before the rename, and the folder after it.
TEST_F(ReplaceWriteDurability, TheTransientIsSyncedBeforeTheRenameAndTheFolderAfter) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string log = (base() / "trace.log").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The leak checker cannot run under ptrace and would fail the traced save in the
    // address-sanitizer build; the first entry of a name is the one read.
    std::vector<char*> env{const_cast<char*>("ASAN_OPTIONS=detect_leaks=0")};
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execle("/usr/bin/strace", "strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                 "-o", log.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=ReplaceWriteDurability.DISABLED_SaveOnce", static_cast<char*>(nullptr), env.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.empty()) {
        GTEST_SKIP() << "strace cannot trace here (status " << status << ")";
    }

    // The traced run has a data root of its own, under another temporary folder.
    const std::regex synced_transient(R"(fsync\(\d+<[^>]*/Tessarvolind/settings\.writing\.[0-9.]+>\) += 0)");
    const std::regex rename_into_place(R"(rename.*/settings\.writing\.[0-9.]+", "[^"]*/Tessarvolind/settings\.json"\) += 0)");
    const std::regex synced_folder(R"(fsync\(\d+<[^>]*/Zenvik Software/Tessarvolind>\) += 0)");
    std::ptrdiff_t transient_at = -1, rename_at = -1, folder_at = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (transient_at < 0 && std::regex_search(lines[i], synced_transient)) transient_at = at;
        if (rename_at < 0 && std::regex_search(lines[i], rename_into_place)) rename_at = at;
        if (folder_at < 0 && std::regex_search(lines[i], synced_folder)) folder_at = at;
    }
    std::string trace;
    for (const auto& line : lines) trace += line + "\n";
    ASSERT_GE(transient_at, 0) << trace;
    ASSERT_GE(rename_at, 0) << trace;
    ASSERT_GE(folder_at, 0) << trace;
    EXPECT_LT(transient_at, rename_at) << trace;
    EXPECT_LT(rename_at, folder_at) << trace;
}

}  // namespace
}  // namespace tv::app
