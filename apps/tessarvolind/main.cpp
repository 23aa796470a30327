/*
 * Collects the arguments, has them parsed, and either answers on the console or hands over to the
 * desktop window. The exit code is 0 for help, version and a passing smoke run, 1 for a failing
 * one, 2 for a malformed smoke command, and otherwise whatever the window's run returns.
 */
#include "apps/tessarvolind/command_line.hpp"

#include "desktop/tessarvolind_app.hpp"
#include "engine/chain/acceptance_smoke.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args;
    // Skips argv[0], since the parser expects only what follows the program name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    using tv::cli::Command;
    const tv::cli::Parsed parsed = tv::cli::parse_command_line(args);
    switch (parsed.command) {
        case Command::Help:
            std::fputs(tv::cli::kHelpText, stdout);
            return 0;
        case Command::Version:
            std::printf("tessarvolind %s\n", tv::cli::kVersion);
            return 0;
        case Command::SmokeUsage:
            std::fputs(tv::cli::kSmokeUsage, stderr);
            return 2;
        case Command::Smoke: {
            auto result = tv::engine::run_acceptance_smoke(parsed.output_dir);
            if (!result) {
                std::fprintf(stderr, "Tessarvolind acceptance smoke failed: %s\n", result.error().c_str());
                return 1;
            }
            std::printf("%s\n", result.value().c_str());
            return 0;
        }
        case Command::Window:
            break;
    }
    return tv::desktop::run_window();
}
