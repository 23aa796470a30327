/*
 * Records short takes into temporary folders and checks the WAV bytes on disk, the report and the
 * status text. A take runs from start, through frames pushed into the feed's ring and a writer
 * that drains them to the file, to stop, after which the file, the frame count and the report are
 * final. A stereo frame is two 32-bit floats, so frame n begins at byte 44 + 8n. Write failures
 * are provoked in a child process under a file size limit, and overflow by running the writer's
 * function on the test thread once the ring is full.
 */
#include "audio/session/recorder.hpp"

#include "tv_test/sanitizer_slowdown.hpp"
#include "tv_test/temp_dir.hpp"
#include "tv_test/wav_bytes.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wav = tv::test::wav;
using tv::audio::Recorder;
using tv::audio::RecorderFeed;
using tv::audio::RecorderReport;
using tv::audio::RecorderShared;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, so a missing take shows up as a wrong
    // size and not as an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    // WAV numbers are little-endian, so the loop starts at the highest byte: 80 BB 00 00 becomes
    // 0xBB80, which is 48000. Nothing checks the range, so callers make sure of the size first.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

float f32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

// The header as a WAV reader expects it, built field by field.
wav::Bytes expected_header(std::uint32_t rate, std::uint32_t data_size) {
    wav::Bytes b;
    b.reserve(44);
    wav::put_tag(b, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, which gives
    // data_size + 36.
    wav::put_u32(b, data_size + 36);
    wav::put_tag(b, "WAVE");
    wav::put_tag(b, "fmt ");
    wav::put_u32(b, 16);
    // Format 3 is IEEE float. With two channels of 32 bits a frame takes 8 bytes, hence the 8 in
    // the block size and rate * 8 in the byte rate.
    wav::put_u16(b, 3);
    wav::put_u16(b, 2);
    wav::put_u32(b, rate);
    wav::put_u32(b, rate * 8);
    wav::put_u16(b, 8);
    wav::put_u16(b, 32);
    wav::put_tag(b, "data");
    wav::put_u32(b, data_size);
    return b;
}

// Feeds frames as the renderer does, in blocks, waiting while the ring is full.
void feed_frames(RecorderFeed feed, const std::vector<float>& left, const std::vector<float>& right) {
    for (std::size_t start = 0; start < left.size(); start += 512) {
        const std::size_t n = std::min<std::size_t>(512, left.size() - start);
        // The count that push_frames returns is dropped here, so a take fed this way has to fit
        // the ring to be complete. The largest, 48000 frames, is 96000 samples against a capacity
        // of 262144. The right channel must be at least as long as the left.
        feed.push_frames(std::span(left).subspan(start, n), std::span(right).subspan(start, n));
    }
}

std::string soxi(const std::string& option, const std::string& path) {
    // The path stands in single quotes and so must not contain one. Error output is discarded, and
    // a failing soxi gives an empty string, which then fails the caller's comparison.
    const std::string command = "soxi " + option + " '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[128] = {};
    std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// True when a thread of this process carries the name.
bool thread_named(const std::string& name) {
    // Linux lists each thread of the process as a directory here, with the thread's name in its
    // comm file.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

TEST(Recorder, OneSecondTakeHasTheExactHeaderAndReadsBackInSox) {
    tv::test::TempDir dir("tv-recorder");
    const fs::path folder = fs::path(dir.file("data")) / "recordings";
    Recorder recorder;
    auto started = recorder.start(48000, folder);
    ASSERT_TRUE(started) << started.error();
    // The result has two layers: the outer one is empty on an error, the inner one when the call
    // stopped a running take instead of starting one. Only a new take carries a path.
    ASSERT_TRUE(started->has_value());
    const std::string path = **started;
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    EXPECT_EQ(fs::path(path).filename().string().rfind("tessarvolind-take-", 0), 0u);
    EXPECT_TRUE(recorder.armed());

    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        right[i] = -0.25f;
    }
    feed_frames(recorder.feed(), left, right);
    // Stop has to come before the file is read: it leaves the ring drained and the header final,
    // so the checks below need no waiting.
    recorder.stop();
    EXPECT_FALSE(recorder.armed());
    EXPECT_EQ(recorder.frames(), 48000u);

    auto report = recorder.take_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kind, RecorderReport::Kind::Saved);
    EXPECT_EQ(report->text, path);
    EXPECT_EQ(report->dropped_frames, 0u);
    // Taking the report removes it, so a second call finds none and a take is announced once.
    EXPECT_FALSE(recorder.take_report().has_value());

    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 384000u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), expected_header(48000, 384000));
    EXPECT_EQ(u32_at(bytes, 4), 384036u);
    // Frame 100 has its left sample at byte 844 and its right at 848. Exact equality holds because
    // values within full scale are stored bit for bit.
    EXPECT_EQ(f32_at(bytes, 44 + 8 * 100), left[100]);
    EXPECT_EQ(f32_at(bytes, 44 + 8 * 100 + 4), -0.25f);

    EXPECT_EQ(soxi("-c", path), "2");
    EXPECT_EQ(soxi("-b", path), "32");
    EXPECT_EQ(soxi("-r", path), "48000");
    EXPECT_EQ(soxi("-e", path), "Floating Point PCM");
    EXPECT_EQ(soxi("-s", path), "48000");
    EXPECT_EQ(soxi("-D", path), "1.000000");
}

TEST(Recorder, SamplesAreHeldToFullScaleAndNonFiniteOnesSilenced) {
    struct Case {
        float in;
        float out;
    };
    // Finite values are clamped, so 1.5 becomes 1.0, but an infinity becomes 0 and not full scale.
    // The right channel gets each input negated, which tries both signs of every case.
    const Case cases[] = {{1.5f, 1.0f}, {-2.0f, -1.0f}, {NAN, 0.0f}, {INFINITY, 0.0f},
                          {-INFINITY, 0.0f}, {0.25f, 0.25f}, {-1.0f, -1.0f}};
    tv::test::TempDir dir("tv-recorder");
    Recorder recorder;
    auto started = recorder.start(44100, dir.file("recordings"));
    ASSERT_TRUE(started && started->has_value());
    std::vector<float> left, right;
    for (const Case& c : cases) {
        left.push_back(c.in);
        right.push_back(-c.in);
    }
    recorder.feed().push_frames(left, right);
    recorder.stop();
    const auto bytes = read_bytes(**started);
    ASSERT_EQ(bytes.size(), 44 + 8 * std::size(cases));
    EXPECT_EQ(u32_at(bytes, 24), 44100u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f32_at(bytes, 44 + 8 * i), cases[i].out) << cases[i].in;
        EXPECT_EQ(f32_at(bytes, 48 + 8 * i), cases[i].out == 0.0f ? 0.0f : -cases[i].out) << cases[i].in;
    }
}

TEST(Recorder, StartingDuringATakeStopsItAndReportsItOnce) {
    tv::test::TempDir dir("tv-recorder");
    Recorder recorder;
    auto first = recorder.start(48000, dir.file("recordings"));
    ASSERT_TRUE(first && first->has_value());
    std::vector<float> block(256, 0.1f);
    recorder.feed().push_frames(block, block);
    // A thread name on Linux holds at most 15 characters, which is exactly the length of this one.
    EXPECT_TRUE(thread_named("tessarvolind-re"));

    // A second start acts as a stop: it succeeds with no path, and the 256 frames already pushed
    // still reach the first file.
    auto toggled = recorder.start(48000, dir.file("recordings"));
    ASSERT_TRUE(toggled);
    EXPECT_FALSE(toggled->has_value());
    EXPECT_FALSE(recorder.armed());
    auto report = recorder.take_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kind, RecorderReport::Kind::Saved);
    EXPECT_EQ(report->text, **first);
    EXPECT_FALSE(recorder.take_report().has_value());
    EXPECT_EQ(read_bytes(**first).size(), 44u + 256u * 8u);
}

TEST(Recorder, TakesStartedWithinOneSecondBothSurvive) {
    tv::test::TempDir dir("tv-recorder");
    Recorder recorder;
    std::vector<std::string> paths;
    for (int take = 0; take < 3; ++take) {
        auto started = recorder.start(48000, dir.file("recordings"));
        ASSERT_TRUE(started && started->has_value());
        // The takes differ in length, 100, 200 and 300 frames, so their sizes of 844, 1644 and
        // 2444 bytes tell them apart. If the third replaced the first, paths[0] would show 2444
        // bytes even though only neighbouring paths are compared.
        std::vector<float> block(100 + 100 * static_cast<std::size_t>(take), 0.2f);
        recorder.feed().push_frames(block, block);
        recorder.stop();
        paths.push_back(**started);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    for (int take = 0; take < 3; ++take) {
        EXPECT_EQ(read_bytes(paths[take]).size(), 44u + 8u * (100u + 100u * static_cast<unsigned>(take))) << paths[take];
    }
}

// An earlier take and a link planted at the next name (to a file outside) are passed over.
TEST(Recorder, TakeNamesCountUpInsteadOfReplacing) {
    tv::test::TempDir dir("tv-recorder");
    const fs::path folder = dir.file("");
    { std::ofstream(folder / "tessarvolind-take-100.wav") << "earlier take"; }
    { std::ofstream(folder / "outside.txt") << "outside"; }
    // The link's target exists, so a create that followed the link would open outside.txt. The
    // name must count as taken, which makes 3 the first free suffix.
    fs::create_symlink(folder / "outside.txt", folder / "tessarvolind-take-100-2.wav");
    const char* expected[] = {"tessarvolind-take-100-3.wav", "tessarvolind-take-100-4.wav"};
    for (const char* name : expected) {
        // Each call creates its file and returns it open, with the descriptor left for the caller
        // to close. The file stays on disk, so the second round moves on to 4.
        auto file = tv::audio::create_take_file(folder, 100);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(fs::path(file->path).filename(), name);
        ::close(file->fd);
    }
    auto other = tv::audio::create_take_file(folder, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(fs::path(other->path).filename(), "tessarvolind-take-0.wav");
    ::close(other->fd);
    EXPECT_EQ(read_bytes((folder / "tessarvolind-take-100.wav").string()).size(), 12u);
    EXPECT_EQ(read_bytes((folder / "outside.txt").string()).size(), 7u);
    // symlink_status looks at the link itself; plain status would follow it and describe
    // outside.txt.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "tessarvolind-take-100-2.wav")));
}

TEST(Recorder, AnUnusableFolderIsAClearErrorAndLeavesTheRecorderIdle) {
    tv::test::TempDir dir("tv-recorder");
    { std::ofstream(dir.file("plain-file")) << "x"; }
    struct Case {
        fs::path folder;
        std::string text;
    };
    // The first folder would lie beneath a plain file and the second is that file. Both end in the
    // same system error, ENOTDIR, which is 20 on Linux.
    const Case cases[] = {
        {fs::path(dir.file("plain-file")) / "recordings", "Could not create recordings folder: Not a directory (os error 20)"},
        {dir.file("plain-file"), "Could not create recordings folder: Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        auto started = recorder.start(48000, c.folder);
        ASSERT_FALSE(started) << c.folder;
        EXPECT_EQ(started.error(), c.text);
        EXPECT_FALSE(recorder.armed());
        // The failure is told through start's return value alone; no take began, so there is no
        // report to collect.
        EXPECT_FALSE(recorder.take_report().has_value());
    }
}

// A take recorded in a child process whose files may not grow past `limit` bytes: the path
// and what the report said ("Failed\n" or "Saved\n" and its text).
struct LimitedTake {
    std::string path;
    std::string outcome;
};

LimitedTake record_with_file_limit(const std::string& folder, rlim_t limit) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    // RLIMIT_FSIZE binds the whole process, and an unprivileged one cannot raise a lowered hard
    // limit again, so the limit is set in a child that ends with the take. Expectations that fail
    // in the child would not reach this test run, so the outcome travels back through the pipe as
    // text.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Going past the limit normally kills the process with SIGXFSZ. With that signal ignored
        // the write fails with EFBIG, error 27, and the recorder gets to handle it.
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        Recorder recorder;
        auto started = recorder.start(48000, folder);
        std::string result = started && started->has_value() ? **started : "start failed";
        // One second is 384000 data bytes, well beyond each limit the tests use, so the write is
        // bound to fail.
        std::vector<float> block(48000, 0.5f);
        feed_frames(recorder.feed(), block, block);
        // The thread stops by itself after the failure.
        tv::test::wait_for([&] { return !recorder.armed(); }, std::chrono::seconds(5), std::chrono::milliseconds(5));
        recorder.stop();
        auto report = recorder.take_report();
        result += "\n";
        result += report ? (report->kind == RecorderReport::Kind::Failed ? "Failed\n" : "Saved\n") + report->text : "none";
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    // The read returns 0 only when no write end is left open, which is why the parent closes its
    // own copy first; otherwise this loop would never end. The child is reaped after that.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The first line is the path and the rest the outcome, itself two lines for a take that
    // reported. Without a newline the child ended before it could write its result.
    const std::size_t line = result.find('\n');
    if (line == std::string::npos) return {result, ""};
    return {result.substr(0, line), result.substr(line + 1)};
}

TEST(Recorder, AWriteFailureReportsFailedAndKeepsTheWrittenFramesReadable) {
    tv::test::TempDir dir("tv-recorder");
    // The data part holds 5000 whole frames, 40000 bytes, and 5 bytes of the next. Those 5 stay in
    // the file, but the header gives 40000, so a reader stops at frame 4999, which begins at byte
    // 44 + 39992.
    constexpr rlim_t kLimit = 44 + 40000 + 5;  // the last, partial frame is not counted
    const LimitedTake take = record_with_file_limit(dir.file("recordings"), kLimit);
    EXPECT_EQ(take.outcome, "Failed\nWAV write error: File too large (os error 27)");
    const auto bytes = read_bytes(take.path);
    ASSERT_EQ(bytes.size(), kLimit);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), expected_header(48000, 40000));
    EXPECT_EQ(f32_at(bytes, 44 + 39992), 0.5f);
}

// A full disk before the first whole frame (inside the header, right after it, inside the
// first frame): the failure is reported and no empty take is left behind.
TEST(Recorder, ATakeThatFailsBeforeItsFirstSampleLeavesNoFile) {
    // At 44 the header just fits with no data, and at 50 only 6 of the first frame's 8 bytes do.
    // Even at 0 the start succeeds, since the failure arrives through the report.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{44}, rlim_t{50}}) {
        SCOPED_TRACE(limit);
        tv::test::TempDir dir("tv-recorder");
        const LimitedTake take = record_with_file_limit(dir.file("recordings"), limit);
        EXPECT_EQ(take.outcome, "Failed\nWAV write error: File too large (os error 27)");
        EXPECT_FALSE(fs::exists(take.path)) << take.path;
        EXPECT_TRUE(fs::is_empty(dir.file("recordings")));
    }
}

// Bytes on disk of the take so far, and the data size its header gives now.
std::pair<std::size_t, std::uint32_t> take_on_disk(const std::string& path) {
    const auto bytes = read_bytes(path);
    // A file still shorter than its header counts as holding no data, which keeps the read at
    // offset 40 in range.
    return {bytes.size(), bytes.size() >= 44 ? u32_at(bytes, 40) : 0};
}

// While a take runs its header follows the data on disk, so a take cut short reads up to
// its last refresh.
TEST(Recorder, WhileRecordingTheHeaderFollowsTheDataOnDisk) {
    tv::test::TempDir dir("tv-recorder");
    Recorder recorder;
    auto started = recorder.start(48000, dir.file("recordings"));
    ASSERT_TRUE(started && started->has_value());
    const std::string path = **started;
    std::vector<float> half(24000, 0.125f);
    for (std::uint32_t pushed = 1; pushed <= 2; ++pushed) {
        feed_frames(recorder.feed(), half, half);
        // The sizes are running totals, 192000 and then 384000 bytes, so the header left by the
        // first round cannot satisfy the second.
        const std::uint32_t want = pushed * 24000 * 8;
        const auto deadline = std::chrono::steady_clock::now() + tv::test::sanitizer_scaled(std::chrono::seconds(10));
        // The refresh happens on the writer thread, so the test polls for it. It waits for the
        // header and not for the file size, because the data can be on disk before the header
        // mentions it.
        while (take_on_disk(path).second != want && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto [size, data] = take_on_disk(path);
        EXPECT_EQ(data, want) << "the header was not refreshed while recording";
        EXPECT_EQ(u32_at(read_bytes(path), 4), want + 36);
        EXPECT_EQ(size, 44u + want);
        EXPECT_TRUE(recorder.armed());
    }
    recorder.stop();
    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 48000u * 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), expected_header(48000, 48000 * 8));
}

// The writer is held back while the renderer keeps feeding: the ring refuses
// what it cannot hold, and the take's report says how much was lost.
TEST(Recorder, RingOverflowIsCountedAndReported) {
    tv::test::TempDir dir("tv-recorder");
    auto shared = std::make_shared<RecorderShared>();
    // No Recorder and no thread exist here: the flag is set by hand so that the feed accepts
    // frames while nothing drains the ring.
    shared->armed.store(true);
    RecorderFeed feed(shared);
    std::vector<float> block(1000, 0.3f);
    std::size_t queued = 0;
    // The result counts samples, two per frame. The ring's 262144 samples take 131 whole blocks
    // and 72 frames of the next; the other 928 frames and the last 8 blocks are refused, 8928 in
    // all.
    for (int i = 0; i < 140; ++i) queued += feed.push_frames(block, block);
    EXPECT_EQ(queued, 262144u);
    EXPECT_EQ(shared->dropped_frames.load(), 140000u - 131072u);

    const std::string path = dir.file("take.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    // The writer runs on this same thread, so nobody could stop it later. Disarmed beforehand, it
    // writes what is queued and returns.
    shared->armed.store(false);
    tv::audio::recorder_thread_main(fd, path, 48000, shared);  // the writer catches up only now

    ASSERT_TRUE(shared->report.has_value());
    const RecorderReport& report = *shared->report;
    EXPECT_EQ(report.kind, RecorderReport::Kind::Saved);
    EXPECT_EQ(report.dropped_frames, 8928u);
    EXPECT_EQ(tv::audio::recorder_status_text(report),
              "Saved WAV take: take.wav; 8928 frames were lost because the recorder fell behind");
    EXPECT_EQ(shared->frames.load(), 131072u);
    EXPECT_EQ(read_bytes(path).size(), 44u + 131072u * 8u);
}

TEST(Recorder, StatusTextNamesTheTakeAndAnyLoss) {
    struct Case {
        RecorderReport report;
        std::string text;
    };
    // A path without a file name falls back to a fixed one, a single lost frame gets the singular,
    // and a failure shows its own text without the 5 lost frames.
    const Case cases[] = {
        {RecorderReport::saved("/data/recordings/tessarvolind-take-7.wav", 0), "Saved WAV take: tessarvolind-take-7.wav"},
        {RecorderReport::saved("/", 0), "Saved WAV take: tessarvolind-take.wav"},
        {RecorderReport::saved("a/b.wav", 1), "Saved WAV take: b.wav; 1 frame was lost because the recorder fell behind"},
        {RecorderReport::failed("WAV write error: x", 5), "WAV write error: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(tv::audio::recorder_status_text(c.report), c.text);
}

TEST(Recorder, HeaderSizesSaturate) {
    const auto h = tv::audio::float_wav_header(48000, tv::audio::kMaxTakeDataBytes);
    const std::vector<std::uint8_t> bytes(h.begin(), h.end());
    EXPECT_EQ(u32_at(bytes, 40), 4294967231u);
    EXPECT_EQ(u32_at(bytes, 4), 4294967267u);
    // Adding 36 to 0xFFFFFFF0 would wrap round to 20 in 32 bits, so the RIFF size stops at the
    // largest value instead. The take limit above stays clear of this: 4294967231 + 36 still fits.
    const auto full = tv::audio::float_wav_header(48000, 0xFFFFFFF0u);
    EXPECT_EQ(u32_at(std::vector<std::uint8_t>(full.begin(), full.end()), 4), 0xFFFFFFFFu);
}

}  // namespace
