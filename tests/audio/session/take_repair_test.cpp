/*
 * Tests the repair of recorded WAV takes whose header sizes no longer match the file's length. One
 * test builds small files by hand, runs the folder walk over them and then repairs each file
 * singly, comparing header fields and samples with the original bytes. The other spawns a real
 * recording process, kills it mid-take, and checks the file both before and after the repair. Both
 * rely on a 44-byte header and on 8-byte frames, two float channels.
 */
#include "audio/session/recorder.hpp"
#include "fx/cabinet/cabinet_ir.hpp"

#include "tv_test/sanitizer_slowdown.hpp"
#include "tv_test/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; it hands the test's environment to the spawned
// driver.
extern char** environ;

namespace take_repair_test {
namespace {

namespace fs = std::filesystem;
using tv::audio::TakeRepair;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before anyone
// reads the file.
void store(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Reads a little-endian 32-bit value: the bytes 40 1F 00 00 in hex give 8000. The caller must make
// sure that four bytes exist at the offset.
std::uint32_t field(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A take whose header gives `declared` data bytes, followed by `data` bytes of samples.
Bytes take_bytes(std::uint32_t declared, std::size_t data, std::uint32_t rate = 48000) {
    const auto header = tv::audio::float_wav_header(rate, declared);
    Bytes b(header.begin(), header.end());
    for (std::size_t i = 0; i < data; ++i) b.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return b;
}

// Returns an empty string when the command cannot be started or prints nothing, which callers must
// handle before parsing a number.
std::string soxi_duration(const fs::path& path) {
    const std::string command = "soxi -D '" + path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[128] = {};
    std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(TakeRepair, SizesFollowTheLengthAndOtherFilesAreLeftAlone) {
    tv::test::TempDir dir("tv-take-repair");
    const fs::path folder = dir.file("");
    Bytes pcm16 = take_bytes(0, 800);
    pcm16[20] = 1;  // integer PCM: not a take of ours
    struct Case {
        const char* name;
        Bytes bytes;
        TakeRepair found;
        std::uint32_t data_after;  // the header's data size afterwards
    };
    // The expected size is the data length rounded down to whole frames: 8003 / 8 is 1000 frames,
    // so 8000. A declared size may be too small or too large; both are corrected.
    const Case cases[] = {
        {"tessarvolind-take-1.wav", take_bytes(0, 8000), TakeRepair::Repaired, 8000},
        {"tessarvolind-take-2.wav", take_bytes(0, 8003), TakeRepair::Repaired, 8000},  // a partial last frame
        {"tessarvolind-take-3.wav", take_bytes(4000, 8000, 96000), TakeRepair::Repaired, 8000},
        {"tessarvolind-take-4.wav", take_bytes(99999, 8000), TakeRepair::Repaired, 8000},
        {"tessarvolind-take-5.wav", take_bytes(8000, 8000), TakeRepair::Intact, 8000},
        {"tessarvolind-take-6.wav", take_bytes(0, 0), TakeRepair::Intact, 0},
        {"tessarvolind-take-7.wav", pcm16, TakeRepair::NotATake, 0},
        {"tessarvolind-take-8.wav", Bytes(30, 0), TakeRepair::NotATake, 0},
        {"other.wav", take_bytes(0, 800), TakeRepair::Repaired, 800},  // repaired alone, not by the folder walk
    };
    for (const Case& c : cases) store(folder / c.name, c.bytes);
    // A link named like a take is never followed; a take another recorder holds is left to it.
    fs::create_symlink(folder / "other.wav", folder / "tessarvolind-take-9.wav");
    store(folder / "tessarvolind-take-10.wav", take_bytes(0, 800));
    // A flock lock belongs to the open file, not to the process, so a separate open within this
    // same process still conflicts with it. That lets the test play the other recorder.
    const int held = ::open((folder / "tessarvolind-take-10.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Only takes 1 to 4 count: 5 and 6 are intact, 7 and 8 are not takes, 9 is a link and 10 is
    // locked.
    EXPECT_EQ(tv::audio::repair_takes(folder), 4u);
    // Unchanged bytes show that the walk reached this file neither by its own name nor through the
    // link.
    EXPECT_EQ(bytes_of(folder / "other.wav"), cases[8].bytes);
    EXPECT_EQ(tv::audio::repair_take_file(folder / "tessarvolind-take-9.wav"), TakeRepair::Unreadable);
    EXPECT_EQ(tv::audio::repair_take_file(folder / "tessarvolind-take-10.wav"), TakeRepair::InUse);
    EXPECT_EQ(field(bytes_of(folder / "tessarvolind-take-10.wav"), 40), 0u);
    ::close(held);
    EXPECT_EQ(tv::audio::repair_take_file(folder / "tessarvolind-take-10.wav"), TakeRepair::Repaired);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TakeRepair again = tv::audio::repair_take_file(folder / c.name);
        const Bytes now = bytes_of(folder / c.name);
        ASSERT_EQ(now.size(), c.bytes.size()) << "the samples are never cut";
        if (c.found == TakeRepair::NotATake) {
            EXPECT_EQ(again, TakeRepair::NotATake);
            EXPECT_EQ(now, c.bytes);
            continue;
        }
        // The walk has already repaired the takes, so a second repair finds them intact; other.wav
        // gets its first repair here.
        EXPECT_EQ(again, std::string(c.name) == "other.wav" ? TakeRepair::Repaired : TakeRepair::Intact);
        const Bytes after = bytes_of(folder / c.name);
        EXPECT_EQ(field(after, 40), c.data_after);
        // The RIFF size leaves out its own first 8 bytes, so with a 44-byte header it is the data
        // size plus 36.
        EXPECT_EQ(field(after, 4), c.data_after + 36);
        EXPECT_EQ(field(after, 24), field(c.bytes, 24)) << "the rate stays";
        EXPECT_TRUE(std::equal(after.begin() + 44, after.end(), c.bytes.begin() + 44));
    }
}

// The driver records a tone in real time until it is killed; 3 s into its take it gets
// SIGKILL. The file reads as a WAV up to its last second, and a repair gives it all back.
TEST(TakeCutShort, AKilledTakeReadsUpToItsLastSecondAndARepairRestoresTheRest) {
    tv::test::TempDir dir("tv-take-kill");
    const fs::path folder = fs::path(dir.file("recordings"));
    int out[2];
    // Close-on-exec keeps both pipe ends out of the driver except for the copy made as its stdout.
    // The parent drops its own write end after the spawn, so read reports end of file if the
    // driver exits.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string driver = TV_TAKE_DRIVER;
    const std::string folder_text = folder.string();
    char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(folder_text.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, driver.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Kills and reaps the driver when an ASSERT leaves the test early. The check for a positive
    // pid matters, because kill with -1 would signal every process the user may signal.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};

    // The take's path, printed once it started.
    std::string printed;
    const auto started_by = std::chrono::steady_clock::now() + tv::test::sanitizer_scaled(std::chrono::seconds(20));
    while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < started_by) {
        // The short poll lets the loop recheck its deadline while the driver is silent. The path
        // may arrive in pieces, hence the search for a newline.
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ASSERT_NE(printed.find('\n'), std::string::npos) << "the driver never started its take";
    const fs::path take = printed.substr(0, printed.find('\n'));
    EXPECT_EQ(take.parent_path(), folder);

    // 48000 frames a second, each with two 4-byte floats: 384000 bytes.
    constexpr std::uintmax_t bytes_per_second = 48000 * 8;
    const auto reached_by = std::chrono::steady_clock::now() + tv::test::sanitizer_scaled(std::chrono::seconds(30));
    std::error_code ec;
    while (fs::file_size(take, ec) < 44 + 3 * bytes_per_second && std::chrono::steady_clock::now() < reached_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(fs::file_size(take), 44 + 3 * bytes_per_second) << "the take never reached 3 s";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Once reaped, the pid may be given to another process, so the guard must no longer kill it.
    reaper.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::uintmax_t length = fs::file_size(take);
    const Bytes killed = bytes_of(take);
    const std::uint32_t declared = field(killed, 40);
    // The file holds at least 3 s, so a header at most one second behind must cover 2 s.
    EXPECT_GE(declared, 2 * bytes_per_second) << "the header says less than 2 s";
    EXPECT_LE(declared, length - 44);
    auto decoded = tv::fx::decode_cabinet_ir_wav(take.string());
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(decoded->channels().size(), 2u);
    EXPECT_GE(decoded->channels()[0].size(), 2u * 48000u);
    // The leading 0 turns empty output into zero, where std::stod would throw, and leaves a real
    // duration unchanged.
    if (::access("/usr/bin/soxi", X_OK) == 0) EXPECT_GE(std::stod("0" + soxi_duration(take)), 2.0);

    // With fewer than 8 bytes beyond the declared size, no whole frame is missing and the repair
    // has nothing to do.
    EXPECT_EQ(tv::audio::repair_takes(folder), length - 44 - declared >= 8 ? 1u : 0u);
    const Bytes repaired = bytes_of(take);
    // Integer division drops a partial last frame: 1152005 bytes become 1152000.
    EXPECT_EQ(field(repaired, 40), (length - 44) / 8 * 8);
    EXPECT_EQ(field(repaired, 4), field(repaired, 40) + 36);
    auto whole = tv::fx::decode_cabinet_ir_wav(take.string());
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(whole->channels()[0].size(), (length - 44) / 8);
}

}  // namespace
}  // namespace take_repair_test
