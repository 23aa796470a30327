#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::app::test {

// A fresh temporary folder that the data root and the home folder point into, so that
// no test ever touches the real home. Restores the environment afterwards.
class TempDataHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tv-app-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        save("TESSARVOLIND_DATA_HOME");
        save("HOME");
        save("XDG_DATA_HOME");
        ::setenv("TESSARVOLIND_DATA_HOME", base_.c_str(), 1);
        ::setenv("HOME", (base_ / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::permissions(base_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(base_, ignored);
    }

    // The data root the code under test computes from the environment above.
    std::filesystem::path root() const { return base_ / "Zenvik Software" / "Tessarvolind"; }
    const std::filesystem::path& base() const { return base_; }

    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void write_file(const std::filesystem::path& path, std::string_view bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Names of every entry of a folder (empty when it does not exist).
    static std::vector<std::string> entries(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the body in a child process and returns its wait status; the child's exit
    // code is the body's result.
    template <typename Body>
    static int in_child(Body body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

private:
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::filesystem::path base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tv::app::test
