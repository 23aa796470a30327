// Against the real ALSA library: the test configuration, the per-run
// PulseAudio daemon and file PCMs (fixtures in tests/support).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "audio/alsa/alsa_host.hpp"
#include "audio/session/audio_control_loop.hpp"
#include "audio/alsa/device_lists.hpp"
#include "audio/alsa/output_device.hpp"
#include "../clock_probe.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio {
namespace {

using namespace std::chrono_literals;
using test::ClockProbe;

class DaemonAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

std::vector<std::string> names_of(const std::vector<OutputDeviceEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// The handler is a plain function pointer that can't capture anything, so its count has to live
// outside the test.
std::atomic<int> caller_handler_calls{0};
void counting_handler(const char*, int, const char*, int, const char*, va_list) { ++caller_handler_calls; }

// Stops the fixture's PulseAudio daemon (SIGSTOP) until the scope ends.
class FrozenPulse {
public:
    // Ids of 1 and below are refused before the signal goes out: kill() takes 0 and negative ids
    // as process groups or as every process it may signal, and 1 is init. Whatever fails leaves
    // pid_ at 0, so frozen() reports false and the destructor sends nothing.
    FrozenPulse() {
        std::ifstream in(test::audio_daemons_dir() + "/pulse/pid");
        if (!(in >> pid_) || pid_ <= 1 || ::kill(pid_, SIGSTOP) != 0) pid_ = 0;
    }
    // Runs also when a failed assertion leaves the test early; otherwise the daemon would stay
    // stopped for the tests that follow.
    ~FrozenPulse() {
        if (pid_ > 1) (void)::kill(pid_, SIGCONT);
    }
    // A copy that ended first would resume the daemon while the other object still reports it
    // frozen.
    FrozenPulse(const FrozenPulse&) = delete;
    FrozenPulse& operator=(const FrozenPulse&) = delete;
    bool frozen() const { return pid_ > 1; }

private:
    pid_t pid_ = 0;
};

TEST_F(DaemonAlsa, ListsTheTestPcmsQuietlyAndLeavesTheDeadServerOut) {
    auto previous = set_local_alsa_error_handler(&counting_handler);
    // Captures stderr around both listings; the text is taken before the first assertion, so
    // failure messages don't get into it.
    test::CapturedStderr err;
    auto listed = enumerate_output_devices();
    auto lists = list_audio_devices();
    const std::string printed = err.text();
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_TRUE(lists) << lists.error().display();

    // Guards front() here and begin() + 1 below.
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(listed->front(), (OutputDeviceEntry{"default", true}));
    const auto names = names_of(*listed);
    for (const char* expected : {"tv_pulse_null", "tv_pulse_other", "tv_pulse_inject"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    EXPECT_EQ(std::find(names.begin(), names.end(), "tv_pulse_dead"), names.end());
    // The default entry is pinned to the front, so the sort order holds only from the second name
    // on.
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
    EXPECT_EQ(lists->outputs, names);
    EXPECT_NE(std::find(lists->inputs.begin(), lists->inputs.end(), "tv_pulse_monitor"), lists->inputs.end());
    EXPECT_EQ(std::find(lists->inputs.begin(), lists->inputs.end(), "tv_pulse_dead"), lists->inputs.end());
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    EXPECT_EQ(caller_handler_calls.load(), 0) << "silenced while listing";

    // The caller's handler is back: ALSA reports to it again.
    snd_pcm_t* pcm = nullptr;
    // The name is not defined, so the open fails and ALSA has something to report.
    EXPECT_LT(snd_pcm_open(&pcm, "tv_no_such_pcm", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
    EXPECT_GT(caller_handler_calls.load(), 0);
    set_local_alsa_error_handler(previous);
}

TEST_F(DaemonAlsa, OpensANamedPulsePcmAndReadsItsConfiguration) {
    auto device = open_output_device(std::string("tv_pulse_other"));
    ASSERT_TRUE(device) << device.error().text();
    // Without a requested rate the device's own default comes back; the request for 96000 further
    // down shows that another supported rate is honoured.
    auto config = default_output_config(**device, std::nullopt);
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->format, SampleFormat::F32);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 48000u);
    ASSERT_TRUE(config->buffer_size);
    EXPECT_LE(config->buffer_size->min, 512u);
    auto at96 = default_output_config(**device, 96000);
    ASSERT_TRUE(at96);
    EXPECT_EQ(at96->sample_rate, 96000u);

    auto dead = open_output_device(std::string("tv_pulse_dead"));
    ASSERT_FALSE(dead);
    // rfind with position 0 tests for a prefix. The names that follow it depend on the machine, so
    // they are not compared.
    EXPECT_EQ(dead.error().text().rfind("audio device error: output device not found: tv_pulse_dead; available output devices: ", 0), 0u);
}

TEST_F(DaemonAlsa, HardwareProbeReadsTheConfiguration) {
    // The seven-byte name holds a NUL after tv_hw. Read as a C string it would shrink to tv_hw and
    // give true, so the false expected here shows that the full length counts.
    const std::pair<std::string, bool> cases[] = {
        {"tv_hw", true},           {"tv_plughw", true},        {"tv_plugnull", false},
        {"tv_null", false},        {"tv_pulse_null", false},   {"tv_not_defined_anywhere", false},
        {std::string("tv_hw\0x", 7), false}, {"", false},
    };
    test::CapturedStderr err;
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_hw_pcm(name), expected) << name;
    EXPECT_EQ(err.text().find("ALSA lib"), std::string::npos);
}

// Writes a test signal whose value depends only on the absolute sample position, so pieces written
// by separate callbacks join without a seam. Position 60 gives 60 % 50 - 25 = -15, stored as
// -0.46875 in a float type, -45 in a signed type and 10 in an unsigned one. The ranges, -75 to 72
// and 0 to 49, fit even the 8-bit types, and dividing by 32 is exact in floating point.
template <typename T>
void write_pattern(void* data, std::size_t n, std::uint64_t first) {
    T* out = static_cast<T*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        // The remainder is made signed before 25 is taken off; in unsigned arithmetic a position
        // such as 3 would wrap to a huge value.
        const long v = long((first + i) % 50) - 25;
        if constexpr (std::is_floating_point_v<T>) out[i] = T(v) / T(32);
        else if constexpr (std::is_signed_v<T>) out[i] = T(v * 3);
        else out[i] = T(v + 25);
    }
}

// Picks the element type from the buffer's format. The stream callback and the expected buffer
// both come through here, so a difference in the file arises on the way through the device. The
// count is in samples over all channels, not in frames.
void fill_pattern(const SampleBuffer& b, std::uint64_t first) {
    switch (b.format) {
        case SampleFormat::I8: write_pattern<std::int8_t>(b.data, b.samples, first); break;
        case SampleFormat::I16: write_pattern<std::int16_t>(b.data, b.samples, first); break;
        case SampleFormat::I32: write_pattern<std::int32_t>(b.data, b.samples, first); break;
        case SampleFormat::I64: write_pattern<std::int64_t>(b.data, b.samples, first); break;
        case SampleFormat::U8: write_pattern<std::uint8_t>(b.data, b.samples, first); break;
        case SampleFormat::U16: write_pattern<std::uint16_t>(b.data, b.samples, first); break;
        case SampleFormat::U32: write_pattern<std::uint32_t>(b.data, b.samples, first); break;
        case SampleFormat::U64: write_pattern<std::uint64_t>(b.data, b.samples, first); break;
        case SampleFormat::F32: write_pattern<float>(b.data, b.samples, first); break;
        case SampleFormat::F64: write_pattern<double>(b.data, b.samples, first); break;
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DaemonAlsa, EachFormatReachesAFilePcmAsItsBytes) {
    test::TempDir dir("tv-alsa-format");
    for (SampleFormat format : {SampleFormat::I8, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8,
                                SampleFormat::U16, SampleFormat::U32, SampleFormat::F32, SampleFormat::F64}) {
        const std::string path = dir.file(std::string("out-") + sample_format_name(format) + ".raw");
        // The file path travels as an argument in the PCM name, which gives each format a file of
        // its own.
        auto device = alsa_device("tv_file_out:FILE=" + path);
        std::atomic<std::uint64_t> written{0};
        std::atomic<int> errors{0};
        auto stream = device->build_output_stream(
            StreamConfig{2, 48000, 64, nullptr, nullptr}, format,
            [&](const SampleBuffer& b) {
                // The position before this buffer is the pattern's start, so the count is raised
                // only after the fill.
                fill_pattern(b, written.load());
                written += b.samples;
            },
            [&](const StreamError&) { ++errors; });
        ASSERT_TRUE(stream) << sample_format_name(format) << ": " << stream.error();
        ASSERT_TRUE((*stream)->play());
        ASSERT_TRUE(ClockProbe::wait_until([&] { return written.load() >= 4096; })) << sample_format_name(format);
        // Ends the stream before the file is read, so no callback is still writing. The wait above
        // asked for 4096 samples, four times what is compared.
        stream->reset();

        const std::size_t samples = 1024;
        std::vector<unsigned char> expected(samples * sample_bytes(format));
        fill_pattern(SampleBuffer{expected.data(), samples, format}, 0);
        const std::string bytes = read_file(path);
        // Must hold before the memcmp, which would otherwise read past the end of a short file.
        ASSERT_GE(bytes.size(), expected.size()) << sample_format_name(format);
        EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), expected.size()), 0) << sample_format_name(format);
        EXPECT_EQ(errors.load(), 0);
    }
    // The 64-bit integer formats have no way to the device: building the stream fails with a
    // message naming the format, and no callback is needed.
    for (SampleFormat format : {SampleFormat::I64, SampleFormat::U64}) {
        auto device = alsa_device("tv_file_out:FILE=" + dir.file("never.raw"));
        auto stream = device->build_output_stream(StreamConfig{2, 48000, 64, nullptr, nullptr}, format, [](const SampleBuffer&) {},
                                                  [](const StreamError&) {});
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), std::string("sample format ") + sample_format_name(format) + " is not supported");
    }
}

TEST_F(DaemonAlsa, AFilePcmCapturesItsSamplesInOrder) {
    test::TempDir dir("tv-alsa-capture");
    const std::string path = dir.file("in.raw");
    constexpr std::size_t kSamples = 4096;
    {
        std::vector<std::int16_t> samples(kSamples);
        // The values climb from -9000 to 4095 * 7 - 9000 = 19665. They fit 16 bits and don't
        // repeat, so a lost, doubled or swapped sample shows up at its index.
        for (std::size_t i = 0; i < kSamples; ++i) samples[i] = std::int16_t(i * 7 - 9000);
        // The enclosing block closes the file, and so flushes it, before the device opens it for
        // reading.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    auto device = alsa_device("tv_file_in:INFILE=" + path);
    std::vector<std::int16_t> got(kSamples * 2);
    std::atomic<std::size_t> count{0};
    auto stream = device->build_input_stream(
        StreamConfig{1, 48000, 256, nullptr, nullptr}, SampleFormat::I16,
        [&](const SampleBuffer& b) {
            // Copies only what still fits. Once the buffer is full n is 0, so further deliveries
            // are harmless. The count is raised after the copy, so a waiter that sees it can rely
            // on the samples below it.
            const std::size_t at = count.load();
            const std::size_t n = std::min(b.samples, got.size() - at);
            std::memcpy(got.data() + at, b.data, n * 2);
            count = at + n;
        },
        [](const StreamError&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE(ClockProbe::wait_until([&] { return count.load() >= kSamples; }));
    stream->reset();
    for (std::size_t i = 0; i < kSamples; ++i) ASSERT_EQ(got[i], std::int16_t(i * 7 - 9000)) << "sample " << i;
}

// A capture that read whole periods only left whatever a delivery of another
// size brought beyond them (up to a period) unread in the device, delay that
// nothing after it could see or cut; on a loaded machine the server's pieces
// came so (27 frames left before a stall, 145 after). Each wake-up reads the
// device down to its last frame, also after the server stalled and caught up.
TEST_F(DaemonAlsa, ACaptureWakeUpReadsThePulseMonitorDownToItsLastFrame) {
    auto device = alsa_device("tv_pulse_inject_monitor");
    // The stream is handed this counter through its configuration and reports the frames still
    // waiting in it; -1 marks that no report has come yet.
    auto queued = std::make_shared<std::atomic<std::int64_t>>(-1);
    // What the device still held after each read, and when.
    struct Read {
        std::chrono::steady_clock::time_point at;
        std::int64_t left;
    };
    // Sized up front so that the callback doesn't allocate. At 256 frames a period about 190
    // callbacks come each second, far below 4096 for the 1.65 s of sleeps; calls beyond the end
    // would be counted but not stored.
    std::vector<Read> reads(4096);
    std::atomic<std::size_t> count{0};
    auto stream = device->build_input_stream(
        StreamConfig{2, 48000, 256, nullptr, queued}, SampleFormat::F32,
        [&](const SampleBuffer&) {
            const std::size_t i = count.load();
            if (i < reads.size()) reads[i] = {std::chrono::steady_clock::now(), queued->load()};
            count = i + 1;
        },
        [](const StreamError&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    // A player of its own on the sink, as in a session's test: the server
    // then mixes pieces of the player's sizes, so the monitor's come odd.
    std::thread player([] {
        (void)std::system("head -c 384000 /dev/urandom | timeout 10 pacat --playback -d inject --latency-msec=7 "
                          "--format=s16le --rate=48000 --channels=2 --raw >/dev/null 2>&1");
    });
    // The player's 384000 bytes at 4 bytes a frame last 2 s, longer than the sleeps from here on,
    // so it still feeds the sink after the stall. Its 10 s timeout bounds the join.
    std::this_thread::sleep_for(600ms);
    {
        FrozenPulse frozen;
        ASSERT_TRUE(frozen.frozen());
        std::this_thread::sleep_for(150ms);
    }
    // Taken right after the block has resumed the daemon; the windows below are sorted by this
    // moment.
    const auto resumed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(900ms);
    stream->reset();
    player.join();
    // Within every 100 ms before the stall and after it the device was read
    // empty at least once (the server's own latency is nil on a null sink).
    const std::size_t n = std::min(count.load(), reads.size());
    // Also makes the accesses to the first and last read below valid.
    ASSERT_GT(n, 100u);
    // The first 200 ms are left out, as the stream is still settling.
    const auto first = reads[0].at + 200ms;
    std::int64_t worst = 0;
    std::string windows;
    for (auto from = first; from + 100ms <= reads[n - 1].at; from += 100ms) {
        // Drops the windows that reach into the 250 ms before the resume, which covers the 150 ms
        // freeze with some margin. A window from 340 to 240 ms before the resume is skipped; one
        // from 360 to 260 ms before it still counts.
        if (from < resumed && from + 100ms > resumed - 250ms) continue;  // the stall and its catch-up
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < n; ++i)
            if (reads[i].at >= from && reads[i].at < from + 100ms) least = std::min(least, reads[i].left);
        // No read fell into this window, so it tells nothing about the backlog.
        if (least == std::numeric_limits<std::int64_t>::max()) continue;
        // The least value within a window, then the greatest over the windows: leasts of 0, 12 and
        // 5 give 12. A single odd piece doesn't fail the test, but a backlog that lasts a whole
        // window does.
        worst = std::max(worst, least);
        windows += " " + std::to_string(least);
    }
    EXPECT_LE(worst, 32) << "frames left in the device after the reads of each 100 ms:" << windows;
}

TEST_F(DaemonAlsa, AStalledCallbackOnPulseIsOneCountedXrunAndAudioGoesOn) {
    // Periods of 1024 frames (buffer about 43 ms): the 200 ms stall underruns
    // for sure, a busy CI machine alone does not.
    auto device = alsa_device("tv_pulse_inject");
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<int> errors{0};
    auto stream = device->build_output_stream(
        StreamConfig{2, 48000, 1024, nullptr, nullptr}, SampleFormat::F32,
        [&](const SampleBuffer& b) {
            std::memset(b.data, 0, b.samples * 4);
            // fetch_add returns the count before the increment, so just the 21st callback stalls.
            if (callbacks.fetch_add(1) == 20) std::this_thread::sleep_for(200ms);
        },
        [&](const StreamError&) { ++errors; });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    // Forty callbacks beyond the stalled one show that the stream recovered. The underrun appears
    // in xrun_count() and not as a call of the error callback.
    ASSERT_TRUE(ClockProbe::wait_until([&] { return callbacks.load() > 20 + 40; }));
    EXPECT_EQ((*stream)->xrun_count(), 1u);
    EXPECT_EQ(errors.load(), 0);
}

TEST_F(DaemonAlsa, StoppingAStreamOnAStalledServerReturns) {
    auto device = alsa_device("tv_pulse_other");
    std::atomic<std::uint64_t> callbacks{0};
    auto stream = device->build_output_stream(
        StreamConfig{2, 48000, 256, nullptr, nullptr}, SampleFormat::F32,
        [&](const SampleBuffer& b) {
            std::memset(b.data, 0, b.samples * 4);
            ++callbacks;
        },
        [](const StreamError&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE(ClockProbe::wait_until([&] { return callbacks.load() > 10; }));

    // Declared after the stream, so an early exit from the test resumes the server before the
    // stream is destroyed.
    FrozenPulse frozen;
    ASSERT_TRUE(frozen.frozen());
    // Gives the running stream time to get stuck on the stopped server before it is closed.
    std::this_thread::sleep_for(300ms);
    const auto before = std::chrono::steady_clock::now();
    stream->reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 10s);
}

// Runs the audio control loop beside a real stream. The clock half goes to the probe's callback
// and the request half to the loop thread, which reports its findings through state.
struct ClockRun {
    std::shared_ptr<OutputStreamState> state = std::make_shared<OutputStreamState>(kStreamStarting);
    Channel<StopMessage> stop = Channel<StopMessage>::unbounded();
    std::atomic<bool> returned{false};
    std::thread loop;
    ClockProbe probe;

    bool start(const std::string& pcm) {
        auto [clock, request] = new_playback_clock(true, {pcm, 48000, 256});
        // The thread gets its own copy of the request, because the local binding ends when start()
        // returns.
        loop = std::thread([this, request = request] {
            audio_control_loop(stop.receiver, request, state);
            returned = true;
        });
        auto device = alsa_device(pcm);
        return probe.start(*device, std::move(clock), 2, 48000, 256);
    }
    // The loop thread uses stop, state and returned, so it must end before the members are
    // destroyed; destroying a joinable std::thread would also terminate the process. After a loop
    // that returned by itself the message simply has no reader.
    ~ClockRun() {
        (void)stop.sender.send(StopMessage{});
        if (loop.joinable()) loop.join();
    }
};

TEST_F(DaemonAlsa, PulseKeepsAPlaybackClock) {
    ClockRun run;
    ASSERT_TRUE(run.start("tv_pulse_null"));
    EXPECT_EQ(run.state->status(), kStreamStarting);
    // Waits for any change instead of for the running status, so a wrong outcome fails at once and
    // shows its value.
    ASSERT_TRUE(ClockProbe::wait_until([&] { return run.state->status() != kStreamStarting; }));
    EXPECT_EQ(run.state->status(), kStreamRunning);
    EXPECT_EQ(stream_error_text(*run.state), std::nullopt);
    EXPECT_FALSE(run.returned.load());
}

TEST_F(DaemonAlsa, TheNullPcmHasNoPlaybackClock) {
    ClockRun run;
    ASSERT_TRUE(run.start("tv_null"));
    // Waits for the loop to end on its own, without a stop message; the status is final by then.
    ASSERT_TRUE(ClockProbe::wait_until([&] { return run.returned.load(); }));
    EXPECT_EQ(run.state->status(), kStreamNoPlaybackClock);
    EXPECT_EQ(stream_error_text(*run.state), "audio output device is consuming samples without a playback clock");
}

}  // namespace
}  // namespace tv::audio
