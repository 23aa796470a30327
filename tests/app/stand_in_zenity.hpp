/*
 * Replaces PATH with a single directory, so a lookup of zenity finds either a scripted shell file
 * or nothing. A test calls fake_zenity first, runs the code that opens a dialog, then reads what
 * was passed through arguments(), which splits the args.txt the script wrote under base().
 */
#pragma once

#include "temp_data_home.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tv::app::test {

// A temporary data root with a stand-in zenity first (and alone) on PATH: it writes its
// arguments one per line and answers as scripted.
class StandInZenity : public TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        const char* path = std::getenv("PATH");
        // Copied because the setenv below may invalidate the pointer from getenv; an unset PATH
        // comes back as an empty one.
        saved_path_ = path ? path : "";
        bin_ = base() / "bin";
        std::filesystem::create_directories(bin_);
        ::setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        TempDataHome::TearDown();
    }
    void fake_zenity(const std::string& answer, int exit_code) const {
        const auto script = bin_ / "zenity";
        // `answer` is pasted between single quotes, so it must contain none itself. The `>`
        // truncates args.txt, which leaves the arguments of the latest run only.
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (base() / "args.txt").string() + "'\nprintf '%s\\n' '" + answer + "'\nexit " +
                               std::to_string(exit_code) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    void remove_zenity() const { std::filesystem::remove(bin_ / "zenity"); }
    bool zenity_ran() const { return std::filesystem::exists(base() / "args.txt"); }
    std::vector<std::string> arguments() const {
        std::vector<std::string> lines;
        std::string text = read_file(base() / "args.txt");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

private:
    std::filesystem::path bin_;
    std::string saved_path_;
};

}  // namespace tv::app::test
