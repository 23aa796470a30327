/*
 * Runs the built program as a child process through the shell and checks its exit status and both
 * output streams for each command-line form. Every run goes through one helper that captures the
 * streams in temporary files and hands them back as strings. The smoke tests use fixed folders
 * under the test temp directory and clear them first, so a leftover from an earlier run cannot
 * change the result. The last test builds a recording by hand, starts the program once and
 * compares the file's bytes afterwards.
 */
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
    // The exit code as the shell reports it, or -1 when the process that std::system waited for
    // did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string, so
// a missing file and an empty one look the same here.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shell splits args, so callers quote any path inside it themselves. A non-empty env_prefix
// must end with a space because the program path follows it directly.
ProgramRun run_program(const std::string& args, const std::string& env_prefix = "") {
    const std::string dir = ::testing::TempDir();
    // Tests run in parallel processes: keep each run's capture files apart.
    static int counter = 0;
    // The pid separates processes, the counter separates runs within one process.
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string out = dir + "/tv_cli_out_" + tag + ".txt";
    const std::string err = dir + "/tv_cli_err_" + tag + ".txt";
    const std::string cmd = env_prefix + "'" + TV_PROGRAM_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    // Both captures are read here, before the files are removed below.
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
    // In turn: no folder option, an option without its value, a wrong option name, and one
    // argument too many.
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
    // Help and version count only when alone and in exact case, so a second argument or capitals
    // land in the window branch too.
    for (const char* args : {"", "--help --version", "--version x", "--verbose", "--HELP"}) {
        SCOPED_TRACE(args);
        ProgramRun r = run_program(args, "env -u DISPLAY -u WAYLAND_DISPLAY ");
        EXPECT_EQ(r.out, "");
        // The failure line ends the output (the window system's libraries may speak first).
        const std::size_t line = r.err.rfind("Tessarvolind could not start: ");
        // This has to stop the test on failure, since the position found is used as an index
        // below.
        ASSERT_NE(line, std::string::npos) << r.err;
        EXPECT_TRUE(line == 0 || r.err[line - 1] == '\n') << r.err;
        // The first newline after the message is also the last byte, so the message is one line
        // with nothing behind it.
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
    // The failed run must not have created the folder it was asked to write into.
    EXPECT_FALSE(std::filesystem::exists(dir));

    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "tv_smoke_file";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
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
    // Kept in memory because the second run writes to the same folder.
    const std::string report = read_all((dir / "report.json").string());
    const std::uintmax_t preview_bytes = std::filesystem::file_size(dir / "preview.f32le");

    // nearest(8 x 60 / 88 x 48000) frames of demo riff 0, 8 bytes each.
    const std::uintmax_t frames = 261818;
    // 8 x 60 / 88 x 48000 is 261818.18, which rounds to 261818 frames and gives 2094544 bytes.
    EXPECT_EQ(preview_bytes, frames * 8);
    EXPECT_NE(report.find("\"frames\": 261818,"), std::string::npos) << report;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check. The peak's value is left open.
    EXPECT_EQ(report.rfind("{\n  \"audible\": true,\n  \"frames\": 261818,\n  \"peak\": ", 0), 0u) << report;
    EXPECT_NE(report.find(",\n  \"product\": \"tessarvolind\",\n  \"sampleRate\": 48000,\n  \"schema\": "
                          "\"tessarvolind.acceptance-smoke.v1\",\n  \"version\": \"0.1.14\"\n}\n"),
              std::string::npos)
        << report;

    ProgramRun second = run_program("--acceptance-smoke --output-dir '" + dir.string() + "'");
    ASSERT_EQ(second.status, 0);
    // Comparing the whole text also covers the peak, which the checks above do not pin to a
    // number.
    EXPECT_EQ(read_all((dir / "report.json").string()), report);
}

}  // namespace

namespace {

// Writes the lowest byte first: 48000 is 0xBB80 and becomes 80 BB 00 00. The string must already
// reach past at + 3.
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Without the unsigned cast a byte such as 0xBB could be negative as a char, and its sign bits
    // would overwrite the higher bytes already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A stereo float take at 48000 Hz whose header still says 0 bytes, as one cut short by a kill.
std::string killed_take(std::size_t data_bytes) {
    // A 44-byte header in which the dots hold the places of the numeric fields filled in below.
    std::string b = "RIFF....WAVEfmt ....................data....";
    // With no data counted, 36 bytes of the header follow this size field: 44 - 8.
    put_u32(b, 4, 36);
    put_u32(b, 16, 16);
    // Format 3 is IEEE float, followed by 2 channels, both as 16-bit little-endian numbers.
    b[20] = 3, b[21] = 0, b[22] = 2, b[23] = 0;
    put_u32(b, 24, 48000);
    put_u32(b, 28, 48000 * 8);
    b[32] = 8, b[33] = 0, b[34] = 32, b[35] = 0;
    put_u32(b, 40, 0);
    // The pattern repeats every 251 bytes, out of step with the 8-byte frames, so samples moved by
    // a frame would show.
    for (std::size_t i = 0; i < data_bytes; ++i) b.push_back(static_cast<char>(i % 251));
    return b;
}

}  // namespace

// A start repairs a take that a crash left with a header of 0 bytes, even when the window
// cannot open afterwards.
TEST(CommandLine, AStartRepairsATakeCutShortByACrash) {
    const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) /
                                       ("tv_cli_takes_" + std::to_string(::getpid()));
    const std::filesystem::path recordings = home / "Zenvik Software" / "Tessarvolind" / "recordings";
    std::filesystem::create_directories(recordings);
    const std::filesystem::path take = recordings / "tessarvolind-take-1700000000.wav";
    // One second of whole frames, 384000 bytes, plus 5 bytes of a frame that was never finished.
    const std::string before = killed_take(48000 * 8 + 5);
    std::ofstream(take, std::ios::binary) << before;

    ProgramRun r = run_program("", "env -u DISPLAY -u WAYLAND_DISPLAY TESSARVOLIND_DATA_HOME='" + home.string() + "' ");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string after = read_all(take.string());
    // The unfinished frame stays in the file; only the header's sizes leave it out.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(u32_at(after, 40), 48000u * 8u);
    // 384000 data bytes plus the 36 header bytes after this field give 384036.
    EXPECT_EQ(u32_at(after, 4), 48000u * 8u + 36u);
    EXPECT_EQ(after.substr(44), before.substr(44));
    std::filesystem::remove_all(home);
}
