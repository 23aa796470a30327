/*
 * Turns the program's arguments into one command plus, for the smoke run, its output directory,
 * and holds the texts printed for help and usage. Parsing neither prints nor exits; the caller
 * acts on the returned value.
 */
#pragma once

#include "common/version.hpp"

#include <string>
#include <vector>

namespace tv::cli {

inline constexpr const char* kVersion = tv::kVersion;
inline constexpr const char* kHelpText =
    "Tessarvolind\n"
    "\n"
    "Usage: tessarvolind [--acceptance-smoke --output-dir <directory> | --version | --help]\n";
inline constexpr const char* kSmokeUsage =
    "Usage: tessarvolind --acceptance-smoke --output-dir <existing-directory>\n";

enum class Command { Help, Version, Smoke, SmokeUsage, Window };

struct Parsed {
    Command command = Command::Window;
    std::string output_dir;  // passed on byte for byte
};

// Arguments after the program name, compared byte for byte as a whole list.
inline Parsed parse_command_line(const std::vector<std::string>& args) {
    // Help and version must stand alone: with a second argument, as in --help --version, the list
    // matches nothing here and opens the window.
    if (args.size() == 1 && args[0] == "--help") return {Command::Help, {}};
    if (args.size() == 1 && args[0] == "--version") return {Command::Version, {}};
    if (!args.empty() && args[0] == "--acceptance-smoke") {
        if (args.size() == 3 && args[1] == "--output-dir") return {Command::Smoke, args[2]};
        return {Command::SmokeUsage, {}};
    }
    return {Command::Window, {}};
}

}  // namespace tv::cli
