#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramRun run_program(const std::string& args, const std::string& env_prefix = "") {
    const std::string dir = ::testing::TempDir();
    // Tests run in parallel processes: keep each run's capture files apart.
    static int counter = 0;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string out = dir + "/tv_cli_out_" + tag + ".txt";
    const std::string err = dir + "/tv_cli_err_" + tag + ".txt";
    const std::string cmd = env_prefix + "'" + TV_PROGRAM_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_all(out), read_all(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

const char* const kSmokeUsage = "Usage: tessarvolind --acceptance-smoke --output-dir <existing-directory>\n";

TEST(CommandLine, HelpAndVersion) {
    ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tessarvolind 0.1.14\n");

    ProgramRun help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out,
              "Tessarvolind\n\nUsage: tessarvolind [--acceptance-smoke --output-dir <directory> | --version | "
              "--help]\n");
}

TEST(CommandLine, MalformedSmokeFormsPrintUsageAndExit2) {
    for (const char* args : {"--acceptance-smoke", "--acceptance-smoke --output-dir",
                             "--acceptance-smoke --out /tmp", "--acceptance-smoke --output-dir /tmp extra"}) {
        SCOPED_TRACE(args);
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, kSmokeUsage);
        EXPECT_EQ(r.out, "");
    }
}

// Without a display every other form takes the window branch and fails to start: SDL's
// offscreen driver, which would run the program unseen and report success, is refused.
TEST(CommandLine, OtherFormsTakeTheWindowBranchAndFailWithoutADisplay) {
    for (const char* args : {"", "--help --version", "--version x", "--verbose", "--HELP"}) {
        SCOPED_TRACE(args);
        ProgramRun r = run_program(args, "env -u DISPLAY -u WAYLAND_DISPLAY ");
        EXPECT_EQ(r.out, "");
        // The failure line ends the output (the window system's libraries may speak first).
        const std::size_t line = r.err.rfind("Tessarvolind could not start: ");
        ASSERT_NE(line, std::string::npos) << r.err;
        EXPECT_TRUE(line == 0 || r.err[line - 1] == '\n') << r.err;
        EXPECT_EQ(r.err.find('\n', line), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.status, 1);
    }
}

TEST(CommandLine, SmokeIntoMissingFolderOrFileFails) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tv_smoke_missing";
    std::filesystem::remove_all(dir);
    ProgramRun missing = run_program("--acceptance-smoke --output-dir '" + dir.string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Tessarvolind acceptance smoke failed: output directory does not exist: " +
                               dir.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir));

    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "tv_smoke_file";
    std::ofstream(file) << "x";
    ProgramRun regular = run_program("--acceptance-smoke --output-dir '" + file.string() + "'");
    EXPECT_EQ(regular.status, 1);
    EXPECT_EQ(regular.err, "Tessarvolind acceptance smoke failed: output directory does not exist: " +
                               file.string() + "\n");
}

TEST(CommandLine, SmokeWritesPreviewAndReproducibleReport) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tv_smoke_ok";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    ProgramRun first = run_program("--acceptance-smoke --output-dir '" + dir.string() + "'");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string report = read_all((dir / "report.json").string());
    const std::uintmax_t preview_bytes = std::filesystem::file_size(dir / "preview.f32le");

    // nearest(8 x 60 / 88 x 48000) frames of demo riff 0, 8 bytes each.
    const std::uintmax_t frames = 261818;
    EXPECT_EQ(preview_bytes, frames * 8);
    EXPECT_NE(report.find("\"frames\": 261818,"), std::string::npos) << report;
    EXPECT_EQ(report.rfind("{\n  \"audible\": true,\n  \"frames\": 261818,\n  \"peak\": ", 0), 0u) << report;
    EXPECT_NE(report.find(",\n  \"product\": \"tessarvolind\",\n  \"sampleRate\": 48000,\n  \"schema\": "
                          "\"tessarvolind.acceptance-smoke.v1\",\n  \"version\": \"0.1.14\"\n}\n"),
              std::string::npos)
        << report;

    ProgramRun second = run_program("--acceptance-smoke --output-dir '" + dir.string() + "'");
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(read_all((dir / "report.json").string()), report);
}

}  // namespace
