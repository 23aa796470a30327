// Live sessions on the per-run PulseAudio daemon's null sinks.

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/alsa/alsa_host.hpp"
#include "audio/session/audio_settings_worker.hpp"
#include "engine/chain/offline_render.hpp"
#include "../delay_track.hpp"
#include "../live_timeline.hpp"
#include "../parec_recording.hpp"
#include "../queue_trace.hpp"
#include "../output_worker_support.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/temp_dir.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

class DaemonAudioSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

// RMS of about one second recorded from a pulse source (float32le stereo).
double recorded_rms(const std::string& source, const test::TempDir& dir) {
    const std::string path = dir.file(source + ".raw");
    const std::string command = "timeout -s INT 1 parec -d " + source +
                                " --raw --format=float32le --rate=48000 --channels=2 > '" + path + "' 2>/dev/null";
    (void)std::system(command.c_str());
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float s = 0.0f;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float x : samples) sum += double(x) * x;
    return std::sqrt(sum / double(samples.size()));
}

// The RMS of `source` once it carries sound, recorded a second at a time until it does, for
// at most 5 s scaled to the machine: on a loaded machine parec can take most of its second to
// connect, and a stream just moved can take a moment to reach its new sink.
double sounding_rms(const std::string& source, const test::TempDir& dir) {
    double rms = 0.0;
    (void)tv::test::wait_for([&] { return (rms = recorded_rms(source, dir)) > 1e-3; }, std::chrono::seconds(5),
                             std::chrono::milliseconds(0));
    return rms;
}

TEST_F(DaemonAudioSession, MovingTheOutputMovesTheSoundAndKeepsRackRiffAndBypass) {
    test::TempDir dir("tv-session");
    auto bypass = std::make_shared<std::atomic<bool>>(false);
    auto riff = std::make_shared<std::atomic<bool>>(true);
    auto riff_index = std::make_shared<std::atomic<std::uint8_t>>(1);
    auto looper = std::make_shared<LooperControl>();
    const SessionShared shared{bypass, riff, riff_index, looper};
    const AudioConfig first{std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 512};
    auto started = AudioSession::start(first, engine::RackState::make_default(), nullptr, 1, nullptr, shared);
    ASSERT_TRUE(started) << started.error().display();
    std::unique_ptr<AudioSession> current = std::move(*started);
    EXPECT_TRUE(wait_until([&] { return current->output_state()->status() == kStreamRunning; }));
    EXPECT_GT(sounding_rms("nullsink.monitor", dir), 1e-3);

    auto moved = first;
    moved.output = std::string("tv_pulse_other");
    auto worker = AudioSettingsWorker::spawn(current, moved,
                                             SessionStartArgs{engine::RackState::make_default(), nullptr, 2, nullptr, shared, {}});
    ASSERT_TRUE(worker);
    std::optional<AudioSettingsResult> result;
    ASSERT_TRUE(wait_until([&] { return (result = worker->poll()).has_value(); }, 20s));
    ASSERT_NE(result->session, nullptr) << result->message.value_or("");
    EXPECT_EQ(result->message, std::nullopt);
    EXPECT_EQ(result->session->output_device(), "tv_pulse_other");
    EXPECT_EQ(result->session->shared().riff_playing, riff);
    EXPECT_EQ(result->session->shared().bypass, bypass);
    EXPECT_TRUE(wait_until([&] { return result->session->output_state()->status() == kStreamRunning; }))
        << int(result->session->output_state()->status());
    EXPECT_GT(sounding_rms("othersink.monitor", dir), 1e-3);
    EXPECT_LT(recorded_rms("nullsink.monitor", dir), 1e-5);
}

}  // namespace
}  // namespace tv::audio::testing

namespace tv::audio::testing {
namespace {

// A plucked-string-like test signal: decaying harmonics of a few notes, with a
// little noise so that every segment has one clear alignment.
std::vector<float> guitar_like(std::size_t frames) {
    std::vector<float> out(frames, 0.0f);
    const double notes[] = {82.41, 110.0, 146.83, 196.0};
    const std::size_t note_frames = frames / 4;
    std::uint32_t seed = 12345;
    for (std::size_t n = 0; n < 4; ++n) {
        for (std::size_t i = 0; i < note_frames; ++i) {
            const double t = double(i % 96000) / 48000.0;
            double s = 0.0;
            for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * M_PI * notes[n] * h * t) / h * std::exp(-t * (2.0 + h));
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
            out[n * note_frames + i] += float(0.25 * s + noise);
        }
    }
    return out;
}

StereoTake read_stereo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    StereoTake take;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        take.left.push_back(frame[0]);
        take.right.push_back(frame[1]);
    }
    return take;
}

std::optional<std::size_t> align(const std::vector<float>& recorded, const std::vector<float>& reference) {
    auto onset = [](const std::vector<float>& v) -> std::optional<std::size_t> {
        float peak = 0.0f;
        for (float x : v) peak = std::max(peak, std::abs(x));
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::abs(v[i]) > 0.1f * peak) return i;
        return std::nullopt;
    };
    auto a = onset(recorded), b = onset(reference);
    if (!a || !b) return std::nullopt;
    const std::ptrdiff_t centre = std::ptrdiff_t(*a) - std::ptrdiff_t(*b);
    const std::size_t span = std::min<std::size_t>(reference.size(), 24000);
    double best = -1e300;
    std::optional<std::size_t> best_lag;
    for (std::ptrdiff_t lag = centre - 2048; lag <= centre + 2048; ++lag) {
        if (lag < 0 || std::size_t(lag) + reference.size() > recorded.size()) continue;
        double sum = 0.0;
        for (std::size_t i = 0; i < span; ++i) sum += double(recorded[std::size_t(lag) + i]) * reference[i];
        if (sum > best) {
            best = sum;
            best_lag = std::size_t(lag);
        }
    }
    return best_lag;
}

void write_input(const std::string& path, const std::vector<float>& input) {
    std::ofstream out(path, std::ios::binary);
    // A second of silence first, so the signal starts once everything runs.
    const float quiet[2] = {0.0f, 0.0f};
    for (int i = 0; i < 48000; ++i) out.write(reinterpret_cast<const char*>(quiet), sizeof quiet);
    for (float s : input) {
        const float frame[2] = {s, s};
        out.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
}

// Records `source` for `seconds` on a thread of its own (parec, bounded by timeout).
std::thread record(const std::string& source, double seconds, const std::string& path) {
    return std::thread([=] {
        const std::string command = "timeout -s INT " + std::to_string(seconds) + " parec -d " + source +
                                    " --raw --format=float32le --rate=48000 --channels=2 > '" + path + "' 2>/dev/null";
        (void)std::system(command.c_str());
    });
}

void play_into_inject(const std::string& path) {
    const std::string play =
        "timeout 40 pacat --playback -d inject --format=float32le --rate=48000 --channels=2 --raw '" + path +
        "' >/dev/null 2>&1";
    (void)std::system(play.c_str());
}

SessionShared quiet_controls() {
    return {std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
            std::make_shared<std::atomic<std::uint8_t>>(0), std::make_shared<LooperControl>()};
}

constexpr std::uint32_t kLiveBlock = 512;

struct LiveRun {
    StereoTake recorded;  // nullsink's monitor
    StereoTake dry;       // inject's monitor: the input as the session was offered it
    std::optional<std::string> take;
    std::uint64_t xruns = 0;  // of the session's streams during the run
    double probe_worst_ms = 0.0;       // reported only
    std::uint64_t starved_frames = 0;  // input that came too late and was played as silence
    std::uint64_t empty_frames = 0;    // of it, blocks that found no input at all
    std::uint64_t held_up_pulls = 0;   // blocks that found the input (nearly) empty
    std::uint64_t skipped_frames = 0;  // input cut to shorten a backlog
    bool player_slipped = false;       // the input the session was offered already slipped
    std::string events;                // when, from the player's start, input was cut or played as silence
    long least_output = -1;            // the least the output device held after a write (-1: unknown)
    // A slip is the machine's when the program's own counters show it lost
    // time (an xrun; a block that found the input (nearly) empty; an output thread so late
    // that the server ran through its queue), or when the test's own player
    // was held up, so that the input slipped before the session ever saw it.
    bool stalled() const {
        return program_lost_time(xruns, empty_frames) || held_up_pulls > 0 || output_ran_dry(least_output, kLiveBlock) ||
               player_slipped;
    }
    std::string figures() const {
        char text[280];
        std::snprintf(text, sizeof text,
                      "%llu xruns, %llu input frames late (%llu of them whole blocks, %llu blocks held up), %llu cut, the output held "
                      "%ld frames at least%s (probe held up %.1f ms, not counted)",
                      static_cast<unsigned long long>(xruns), static_cast<unsigned long long>(starved_frames),
                      static_cast<unsigned long long>(empty_frames), static_cast<unsigned long long>(held_up_pulls),
                      static_cast<unsigned long long>(skipped_frames),
                      least_output, player_slipped ? ", the player slipped" : "", probe_worst_ms);
        return text;
    }
};

// Plays `input` into the inject sink while a session runs `rack` from its
// monitor to nullsink, recording nullsink's monitor (and a take when asked).
LiveRun run_live(const engine::RackState& rack, const std::vector<float>& input, const test::TempDir& dir, bool take) {
    LiveRun run;
    const std::string input_path = dir.file("input.raw");
    write_input(input_path, input);
    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, kLiveBlock},
                                       rack, nullptr, 1, nullptr, quiet_controls());
    EXPECT_TRUE(session) << (session ? "" : session.error().display());
    if (!session) return run;
    const std::string recorded_path = dir.file("recorded.raw"), dry_path = dir.file("dry.raw");
    std::thread recorder = record("nullsink.monitor", double(input.size()) / 48000.0 + 3.5, recorded_path);
    std::thread dry_recorder = record("inject.monitor", double(input.size()) / 48000.0 + 3.5, dry_path);
    const auto takes = std::filesystem::path(dir.file("takes"));
    if (take) EXPECT_TRUE((*session)->recorder().start((*session)->sample_rate(), takes));
    std::this_thread::sleep_for(500ms);
    const std::uint64_t xruns_before = (*session)->xruns();
    const std::uint64_t starved_before = (*session)->input_starved_frames();
    const std::uint64_t empty_before = (*session)->input_empty_pull_frames();
    const std::uint64_t held_before = (*session)->input_held_up_pulls();
    const std::uint64_t skipped_before = (*session)->input_skipped_frames();
    QueueTrace trace(**session);
    const auto play_start = std::chrono::steady_clock::now();
    {
        StallProbe probe;
        play_into_inject(input_path);
        recorder.join();
        dry_recorder.join();
        run.probe_worst_ms = probe.worst_ms();
    }
    trace.finish();
    const auto played = std::chrono::milliseconds(input.size() / 48 + 4000);
    run.events = trace.detail(play_start, -600ms, played, true);
    run.least_output = trace.least_output(play_start, 0ms, played);
    run.xruns = (*session)->xruns() - xruns_before;
    run.starved_frames = (*session)->input_starved_frames() - starved_before;
    run.empty_frames = (*session)->input_empty_pull_frames() - empty_before;
    run.held_up_pulls = (*session)->input_held_up_pulls() - held_before;
    run.skipped_frames = (*session)->input_skipped_frames() - skipped_before;
    if (take) {
        (void)(*session)->recorder().start((*session)->sample_rate(), takes);
        std::optional<RecorderReport> report;
        EXPECT_TRUE(wait_until([&] { return (report = (*session)->poll_status()).has_value(); }));
        if (report && report->kind == RecorderReport::Kind::Saved) run.take = report->text;
    }
    session->reset();
    run.recorded = read_stereo(recorded_path);
    run.dry = read_stereo(dry_path);
    if (const auto lag = align(run.dry.left, input)) {
        const Timeline dry = follow_timeline(run.dry, StereoTake{input, input}, long(*lag));
        run.player_slipped = dry.lag_changes > 0 || dry.silence_runs > 0;
        if (run.player_slipped) std::printf("the player slipped:\n%s", dry.describe().c_str());
    }
    return run;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

TEST_F(DaemonAudioSession, LiveOutputMatchesTheOfflineRender) {
    test::TempDir dir("tv-e2e");
    const auto input = guitar_like(96000);

    auto dry_reverb = engine::RackState::make_default();
    dry_reverb.module(engine::ModuleKind::Reverb).enabled = false;
    const auto offline_audio = engine::render_offline(dry_reverb, 48000, input);
    const StereoTake offline{offline_audio.left, offline_audio.right};
    // Every segment of both channels, after alignment, at one lag and with no
    // silence let in; or slips that the program counted as it made them: the
    // fixture's capture and output streams drift apart by about 0.1 % (the
    // capture ring sinks 30 to 50 frames a second with nothing cut), and each
    // time the ring runs short of a block (that drift, or a chunk the server
    // handed over short) the renderer plays the shortfall and a little more as
    // silence, keeps that as its cushion and counts it. Those steps stay small and within the
    // counts; everywhere else the output is exact. Any other slip fails, unless
    // the machine held the program up (an xrun, a block that found the input
    // (nearly) empty, an output run dry) or the player slipped: such a run is said and tried
    // again, and when every try stalled the test is skipped with the figures.
    const long drift_frames = long(input.size()) / 400 + 128;
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const auto run = run_live(dry_reverb, input, dir, false);
        const auto lag = align(run.recorded.left, offline.left);
        ASSERT_TRUE(lag) << "nothing recorded (" << run.recorded.left.size() << " frames)";
        const Timeline timeline = follow_timeline(run.recorded, offline, long(*lag));
        int bad_segments = 0;
        for (const auto& s : timeline.segments) bad_segments += s.residual_db > -40.0 ? 1 : 0;
        if (timeline.lag_changes == 0 && timeline.silence_runs == 0 && bad_segments == 0) {
            std::printf("live run %d exact: %s\n", attempt, run.figures().c_str());
            break;
        }
        char counts[128];
        std::snprintf(counts, sizeof counts, "%d lag changes, %d silence runs, %d segments above -40 dB; ",
                      timeline.lag_changes, timeline.silence_runs, bad_segments);
        const std::string summary = counts + run.figures();
        // Slips the program counted as it made them pass. Otherwise only what the
        // machine did spoils a run: its xruns, a block that found the input
        // (nearly) empty, an output the server ran dry, the player's own slip. A lag change
        // the program made with none of those fails, with its figures.
        const SlipAccount account = account_slips(timeline, run.starved_frames, run.skipped_frames, drift_frames);
        if (account.accounted) {
            std::printf("live run %d exact but for the drift it counted (%ld frames let in, %ld cut): %s\n%s%s", attempt,
                        account.grown, account.shrunk, summary.c_str(), timeline.describe().c_str(), run.events.c_str());
            break;
        }
        if (!run.stalled()) {
            ADD_FAILURE() << "live run " << attempt << " changed its lag with nothing stalled: " << summary << "; "
                          << account.why << "\n" << timeline.describe() << run.events;
            break;
        }
        std::printf("live run %d stalled: %s\n%s%s", attempt, summary.c_str(), timeline.describe().c_str(),
                    run.events.c_str());
        if (attempt == kTries) GTEST_SKIP() << "the machine stalled in every run: " << summary;
    }

    // The whole default rig, reverb included, with a take recorded meanwhile.
    const auto rig = engine::RackState::make_default();
    const auto full_audio = engine::render_offline(rig, 48000, input);
    const auto& full = full_audio.left;
    // Windows whose level is off by more than 1 dB, at one lag; a run the machine
    // stalled (as above) is said and tried once more, and any other fails.
    LiveRun run;
    std::vector<std::string> off_windows;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        run = run_live(rig, input, dir, true);
        const auto lag = align(run.recorded.left, full);
        ASSERT_TRUE(lag);
        // Each window at the lag the recording holds there: the streams' drift lets in a
        // few frames a second (counted, and checked exactly without reverb above), so one
        // lag for the whole run would put a window's onset beside the wrong frames.
        const Timeline timeline = follow_timeline(run.recorded, StereoTake{full_audio.left, full_audio.right}, long(*lag));
        off_windows.clear();
        // A window beside a step of the lag holds the step itself (a few frames of drift
        // played as silence, then the reverb's tail of them): the run without reverb
        // checks those steps exactly, so its level is not compared here.
        long lag_here = long(*lag);
        for (std::size_t start = 0; start + 4800 <= full.size(); start += 4800) {
            const long lag_before = lag_here;
            bool step = false;
            for (const auto& segment : timeline.segments) {
                if (segment.start == start) lag_here = segment.lag;
                if (segment.start == start + 4800) step = step || segment.lag != lag_here;
            }
            if (lag_here != lag_before && start > 0) step = true;
            if (step) continue;
            double live = 0.0, ref = 0.0;
            for (std::size_t i = start; i < start + 4800; ++i) {
                const long at = lag_here + long(i);
                const float sample = at >= 0 && std::size_t(at) < run.recorded.left.size() ? run.recorded.left[std::size_t(at)] : 0.0f;
                live += double(sample) * sample;
                ref += double(full[i]) * full[i];
            }
            if (ref < 4800 * 1e-8) continue;  // silent windows have no level to compare
            const double live_db = db(std::sqrt(live / 4800)), ref_db = db(std::sqrt(ref / 4800));
            if (std::abs(live_db - ref_db) > 1.0) {
                off_windows.push_back("window at " + std::to_string(start) + ": " + std::to_string(live_db) +
                                      " dB live, " + std::to_string(ref_db) + " dB offline");
            }
        }
        if (off_windows.empty()) break;
        std::printf("live run with reverb %d: %zu windows off, %d lag changes%s; %s\n%s", attempt, off_windows.size(),
                    timeline.lag_changes, run.stalled() ? " (the machine stalled)" : "", run.figures().c_str(),
                    timeline.describe().c_str());
        if (!run.stalled()) break;
        if (attempt == kTries) GTEST_SKIP() << "the machine stalled in every run with reverb: " << run.figures();
    }
    for (const std::string& window : off_windows) ADD_FAILURE() << window;
    ASSERT_TRUE(run.take);
    const std::string soxi = "soxi -t '" + *run.take + "' 2>/dev/null";
    FILE* pipe = ::popen(soxi.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char type[32] = {};
    const bool read = std::fgets(type, sizeof type, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(type), "wav\n");
    // The take holds the monitored audio: its level matches the recording's.
    std::ifstream wav(*run.take, std::ios::binary);
    wav.seekg(44);
    std::vector<float> take_left;
    float frame[2];
    while (wav.read(reinterpret_cast<char*>(frame), sizeof frame)) take_left.push_back(frame[0]);
    const auto take_lag = align(take_left, full);
    ASSERT_TRUE(take_lag);
    double take_energy = 0.0, ref_energy = 0.0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        take_energy += double(take_left[*take_lag + i]) * take_left[*take_lag + i];
        ref_energy += double(full[i]) * full[i];
    }
    EXPECT_NEAR(db(std::sqrt(take_energy)), db(std::sqrt(ref_energy)), 1.0);
}

// The daemon of this test run, stopped for a moment.
void stall_daemon(std::chrono::milliseconds how_long) {
    std::ifstream in(test::audio_daemons_dir() + "/pulse/pid");
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    ASSERT_GT(pid, 1);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(how_long);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
}

double frames_ms(long frames) { return double(frames) * 1000.0 / 48000.0; }

// What the session measured of its own delay, in milliseconds and by part.
std::string delay_text(const std::optional<DelayFigures>& f) {
    if (!f) return "not measured";
    char text[160];
    std::snprintf(text, sizeof text, "%.1f ms (capture surplus %.1f + output queue %.1f%s + block %.1f)",
                  frames_ms(f->whole()), frames_ms(f->capture_surplus), frames_ms(f->output_queue),
                  f->output_known ? "" : " unknown", frames_ms(f->block));
    return text;
}

struct StallRun {
    std::vector<std::pair<std::size_t, long>> delays;  // riff frame, delay in frames (both recordings placed)
    int unmatched = 0;                                 // riff segments either recording could not place
    std::vector<std::size_t> unplaced;                 // riff frames either recording could not place
    int settled_unmatched = 0;                         // of them, from one second after the stall on
    long settled_gap = 0;  // frames, longest run of them
    int early_moves = 0;  // segments of the second before whose delay was off its value
    int in_moves = 0, out_moves = 0;  // lag changes of each recording on its own
    double before_ms = 0, worst_ms = 0, one_second_after_ms = 0, settled_worst_ms = 0, settled_seconds = 0;
    double closing_ms = 0;  // the delay the closing bursts give
    long settled_offset = 0;  // frames, worst distance from the delay before the stall
    long settled_rise = 0;    // frames, the most above it
    long one_second_change = 0;  // frames, from it to the delay one second after the stall
    long stall_frame = 0;     // riff frame where the delay first left its value
    bool stall_seen = false;
    std::string unrecorded;  // what kept the recordings from being measured
    std::uint64_t xruns = 0;
    std::uint64_t later_xruns = 0;  // from a second and a half after the stall on: not the stall's
    std::uint64_t later_late = 0;   // input frames late from then on, and cut
    std::uint64_t later_cut = 0;
    std::uint64_t later_empty = 0;  // of the late input, blocks that found none
    double probe_worst_ms = 0.0;  // reported only
    std::uint64_t input_late = 0, input_cut = 0;  // frames, the session's own count
    std::uint64_t late_after = 0, cut_after = 0;   // of them, from the stall on
    std::string queues;    // where the delay sat around the stall, by the session's own counts
    std::string parts;     // the session's own measure of its delay around the stall
    std::string timeline;  // the same, a quarter second at a time
    // Whether the machine stalled the run besides the test's own stall.
    bool machine_stalled_too() const { return program_lost_time(later_xruns, later_empty); }
    std::string figures() const {
        // The two recorders start a little apart, which shifts every delay of
        // a run alike: the changes are the program's own.
        char text[960];
        std::snprintf(text, sizeof text,
                      "input-to-output delay %.1f ms before the stall, %.1f ms (%+.1f) at worst after it, %.1f ms (%+.1f) "
                      "one second after, %.1f ms (%+.1f) at worst over the next %.1f s, %.1f ms at the end (%d segments "
                      "off it in the second before; %d segments unplaced, %d of them settled, at most %.0f ms in a row; "
                      "the input recording's lag moved %d times, the output's %d; %llu xruns, %llu of them later; input "
                      "late %llu frames, cut %llu, from the stall on %llu and %llu, later %llu (%llu of them whole blocks) and "
                      "%llu; probe held up "
                      "%.1f ms, not counted)",
                      before_ms, worst_ms, worst_ms - before_ms, one_second_after_ms, one_second_after_ms - before_ms,
                      settled_worst_ms, settled_worst_ms - before_ms, settled_seconds, closing_ms, early_moves,
                      unmatched, settled_unmatched, frames_ms(settled_gap), in_moves, out_moves,
                      static_cast<unsigned long long>(xruns), static_cast<unsigned long long>(later_xruns),
                      static_cast<unsigned long long>(input_late), static_cast<unsigned long long>(input_cut),
                      static_cast<unsigned long long>(late_after), static_cast<unsigned long long>(cut_after),
                      static_cast<unsigned long long>(later_late), static_cast<unsigned long long>(later_empty),
                      static_cast<unsigned long long>(later_cut),
                      probe_worst_ms);
        return text;
    }
    // The delay wherever it changed.
    std::string describe() const {
        std::string out;
        long previous = delays.empty() ? 0 : delays.front().second;
        for (const auto& [start, delay] : delays) {
            if (delay != previous)
                out += "  at " + std::to_string(start) + ": " + std::to_string(delay) + " frames (" +
                       std::to_string(frames_ms(delay)) + " ms)\n";
            previous = delay;
        }
        for (const std::size_t start : unplaced) out += "  at " + std::to_string(start) + ": not placed\n";
        return out;
    }
};

// Records both monitors until the closing burst has come through each (plus a
// quarter second), or `most` has passed; returns what is missing, if anything.
std::string record_until_closing(const std::string& out_path, const std::string& in_path, const MarkedSignal& marked,
                                 const std::vector<float>& rendered, std::chrono::seconds most) {
    struct Side {
        const std::string& path;
        const std::vector<float>& reference;
        std::optional<long> opening, closing;
        bool done = false;
    };
    Side sides[] = {{out_path, rendered, {}, {}}, {in_path, marked.samples, {}, {}}};
    const auto end = std::chrono::steady_clock::now() + tv::test::scaled(most);
    while (true) {
        bool all = true;
        for (auto& side : sides) {
            if (side.done) continue;
            const auto left = read_stereo(side.path).left;
            if (!side.opening) side.opening = find_burst(left, side.reference, 0);
            if (side.opening && !side.closing) {
                const long from = *side.opening + long(marked.riff_end + MarkedSignal::kGapFrames / 2);
                side.closing = find_burst(left, side.reference, marked.end_marker, std::size_t(std::max(from, 0L)));
            }
            side.done = side.closing && long(left.size()) >= *side.closing + long(marked.samples.size()) + 12000;
            all = all && side.done;
        }
        if (all) return {};
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(200ms);
    }
    std::string missing;
    for (const auto& side : sides) {
        if (side.done) continue;
        missing += side.path + (side.opening ? " holds no closing burst" : " holds no opening burst") + "; ";
    }
    return missing;
}

// Plays 18 s of guitar, between an opening and a closing noise burst, through
// a session while the daemon stops for 150 ms, about six seconds into the
// riff, and follows the output's delay against the dry input recorded beside
// it. Both monitors are rendered on the daemon's clock, so the difference of
// the two recordings' lags is the program's delay, whatever the stall did to
// the player's own timeline.
StallRun run_with_stall(const test::TempDir& dir, std::uint32_t block) {
    StallRun result;
    const auto marked = MarkedSignal::around(guitar_like(48000 * 18));
    auto rack = engine::RackState::make_default();
    rack.module(engine::ModuleKind::Reverb).enabled = false;
    const auto rendered = engine::render_offline(rack, 48000, marked.samples).left;
    const std::string input_path = dir.file("input.raw");
    write_input(input_path, marked.samples);

    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, block},
                                       rack, nullptr, 1, nullptr, quiet_controls());
    EXPECT_TRUE(session) << (session ? "" : session.error().display());
    if (!session) return result;
    const std::string out_path = dir.file("out.raw"), in_path = dir.file("in.raw");
    const int most_seconds = int(marked.samples.size() / 48000) + 40;
    long stall_estimate = 0;  // where in the signal the stall fell, by the wall clock
    std::uint64_t late_before = 0, cut_before = 0;
    QueueTrace queues(**session);
    std::chrono::steady_clock::time_point resumed;
    {
        StallProbe probe;
        ParecRecording output_recorder("nullsink.monitor", out_path, most_seconds);
        ParecRecording input_recorder("inject.monitor", in_path, most_seconds);
        EXPECT_TRUE(output_recorder.started() && input_recorder.started());
        std::this_thread::sleep_for(500ms);
        const auto played = std::chrono::steady_clock::now();
        std::thread player([&] { play_into_inject(input_path); });
        // One second of lead-in, then the opening burst and its gap, then
        // six seconds of the riff (the delay has settled from the start).
        std::this_thread::sleep_for(1s + std::chrono::milliseconds(marked.riff_start * 1000 / 48000) + 6s);
        stall_estimate = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      played).count() * 48) - 48000;
        late_before = (*session)->input_starved_frames();
        cut_before = (*session)->input_skipped_frames();
        const auto parts_before = (*session)->delay();
        stall_daemon(150ms);
        resumed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1500ms);
        result.parts = "the session's own count before the stall " + delay_text(parts_before) + ", 1.5 s after " +
                       delay_text((*session)->delay());
        const std::uint64_t xruns_then = (*session)->xruns();
        const std::uint64_t late_then = (*session)->input_starved_frames();
        const std::uint64_t cut_then = (*session)->input_skipped_frames();
        const std::uint64_t empty_then = (*session)->input_empty_pull_frames();
        player.join();
        result.parts += ", at the end " + delay_text((*session)->delay());
        result.unrecorded = record_until_closing(out_path, in_path, marked, rendered, 20s);
        result.probe_worst_ms = probe.worst_ms();
        result.later_xruns = (*session)->xruns() - xruns_then;
        result.later_late = (*session)->input_starved_frames() - late_then;
        result.later_cut = (*session)->input_skipped_frames() - cut_then;
        result.later_empty = (*session)->input_empty_pull_frames() - empty_then;
    }
    result.xruns = (*session)->xruns();
    result.input_late = (*session)->input_starved_frames();
    result.input_cut = (*session)->input_skipped_frames();
    result.late_after = result.input_late - late_before;
    result.cut_after = result.input_cut - cut_before;
    queues.finish();
    result.queues = queue_text("before:", queues.median(resumed, -1400ms, -250ms)) + "; " +
                    queue_text("worst in the first second after:", queues.worst(resumed, 0ms, 1000ms)) + "; " +
                    queue_text("1 s after:", queues.median(resumed, 1000ms, 1250ms)) + "; " +
                    queue_text("10 s after:", queues.median(resumed, 10000ms, 10250ms)) + "; " +
                    queue_text("worst from 1 to 11 s after:", queues.worst(resumed, 1000ms, 11000ms));
    result.timeline = queues.timeline(resumed, -1000ms, 11000ms) + queues.detail(resumed, -500ms, 2500ms);
    session->reset();
    if (!result.unrecorded.empty()) return result;

    const auto out = read_stereo(out_path).left;
    const auto in = read_stereo(in_path).left;
    const long out_opening = *find_burst(out, rendered, 0), in_opening = *find_burst(in, marked.samples, 0);
    const auto out_track = track_lag(out, rendered, out_opening, marked.riff_start, marked.riff_end);
    const auto in_track = track_lag(in, marked.samples, in_opening, marked.riff_start, marked.riff_end);
    const auto after = [&](long lag) { return std::size_t(std::max(0L, lag + long(marked.riff_end))); };
    const auto out_closing = find_burst(out, rendered, marked.end_marker, after(out_track.segments.empty() ? out_opening : out_track.segments.back().lag));
    const auto in_closing = find_burst(in, marked.samples, marked.end_marker, after(in_track.segments.empty() ? in_opening : in_track.segments.back().lag));
    if (out_closing && in_closing) result.closing_ms = frames_ms(*out_closing - *in_closing);

    // The delay where both recordings placed the same riff segment.
    auto& unplaced = result.unplaced;
    const auto moves = [](const DelayTrack& track) {
        int n = 0;
        for (std::size_t i = 1; i < track.segments.size(); ++i) n += track.segments[i].lag != track.segments[i - 1].lag;
        return n;
    };
    result.in_moves = moves(in_track);
    result.out_moves = moves(out_track);
    std::size_t j = 0;
    for (const auto& s : out_track.segments) {
        while (j < in_track.segments.size() && in_track.segments[j].start < s.start) ++j;
        if (j == in_track.segments.size()) break;
        const auto& t = in_track.segments[j];
        if (t.start != s.start) continue;
        if (s.matched && t.matched)
            result.delays.emplace_back(s.start - marked.riff_start, s.lag - t.lag);
        else
            unplaced.push_back(s.start - marked.riff_start);
    }
    result.unmatched = int(unplaced.size());
    if (result.delays.empty()) return result;
    // The wall clock places the stall only roughly (the player takes a while
    // to start): it is where the delay first jumps by far more than any cut
    // or starved block moves it, from a second and a half before that on (or,
    // without such a jump, where a segment first cannot be placed). The delay
    // before is the one of the second that ends a quarter second before it.
    const long search_from = std::max(0L, stall_estimate - 72000);
    std::optional<std::size_t> stall_at;
    for (std::size_t i = 1; i < result.delays.size() && !stall_at; ++i) {
        const auto [start, delay] = result.delays[i];
        if (long(start) >= search_from && std::abs(delay - result.delays[i - 1].second) > 2400) stall_at = start;
    }
    for (std::size_t i = 0; i < unplaced.size() && !stall_at; ++i)
        if (long(unplaced[i]) >= search_from) stall_at = unplaced[i];
    result.stall_seen = stall_at.has_value();
    const std::size_t stall = stall_at.value_or(std::size_t(std::max(0L, stall_estimate)));
    result.stall_frame = long(stall);
    const long quiet_until = long(stall) - 12000, quiet_from = quiet_until - 48000;
    std::vector<long> early;
    for (const auto& [start, delay] : result.delays)
        if (long(start) >= quiet_from && long(start) < quiet_until) early.push_back(delay);
    if (early.empty()) return result;
    std::nth_element(early.begin(), early.begin() + long(early.size() / 2), early.end());
    const long before = early[early.size() / 2];
    for (const auto& [start, delay] : result.delays)
        if (long(start) >= quiet_from && long(start) < quiet_until && std::abs(delay - before) > 256) ++result.early_moves;
    long worst = before;
    std::optional<long> one_second_after;
    long settled_worst = before;
    for (const auto& [start, delay] : result.delays) {
        if (start < stall) continue;
        if (start < stall + 48000) {
            if (std::abs(delay - before) > std::abs(worst - before)) worst = delay;
            continue;
        }
        if (!one_second_after) one_second_after = delay;
        if (std::abs(delay - before) > std::abs(settled_worst - before)) settled_worst = delay;
        result.settled_seconds = double(start + 2400 - (stall + 48000)) / 48000.0;
    }
    // Unplaced segments in a row (quiet ones between, which nothing places, do
    // not end a run).
    std::vector<std::pair<std::size_t, bool>> judged;  // riff frame, placed
    for (const auto& d : result.delays) judged.emplace_back(d.first, true);
    for (const std::size_t start : unplaced) judged.emplace_back(start, false);
    std::sort(judged.begin(), judged.end());
    std::optional<std::size_t> run_from;
    for (const auto& [start, placed] : judged) {
        if (start < stall + 48000) continue;
        if (placed) {
            run_from.reset();
            continue;
        }
        ++result.settled_unmatched;
        if (!run_from) run_from = start;
        result.settled_gap = std::max(result.settled_gap, long(start + 2400 - *run_from));
    }
    result.before_ms = frames_ms(before);
    result.worst_ms = frames_ms(worst);
    result.one_second_after_ms = frames_ms(one_second_after.value_or(before));
    result.settled_worst_ms = frames_ms(settled_worst);
    result.settled_offset = std::abs(settled_worst - before);
    for (const auto& [start, delay] : result.delays)
        if (start >= stall + 48000) result.settled_rise = std::max(result.settled_rise, delay - before);
    result.one_second_change = one_second_after.value_or(before) - before;
    return result;
}

// A second after the stall the input waits no more than a block longer than
// before it, and stays so for the ten seconds after (less is no delay a player
// hears: the catch-up may trim a cushion the ring had grown, which the looser
// bound below it allows). Before the catch-up the delay stayed 3584 to 4608
// frames above for good.
TEST_F(DaemonAudioSession, AfterAStallTheDelayComesBackWithinABlockAndStaysBounded) {
    test::TempDir dir("tv-stall");
    // Another buffer size may be asked for by TV_STALL_BUFFER_FRAMES (128 to 1024).
    const std::uint32_t kBlock = [] {
        const char* asked = std::getenv("TV_STALL_BUFFER_FRAMES");
        const long frames = asked != nullptr ? std::strtol(asked, nullptr, 10) : 256;
        return frames == 128 || frames == 512 || frames == 1024 ? std::uint32_t(frames) : 256u;
    }();
    const long kSettledBound = 4 * long(kBlock);  // below the delay before
    // The stall is ours, so its xruns are expected; later ones, or input that
    // came too late later on, tell that the machine stalled the run as well. A run the recorders could
    // not measure, or whose delay already moved in the second before the stall
    // (the server's own drift, which the live-output test guards), has nothing
    // to come back to: it is tried again, and reported.
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const StallRun run = run_with_stall(dir, kBlock);
        std::printf("stall run %d at %u frames: %s\n  queues %s\n  %s\n", attempt, kBlock, run.figures().c_str(),
                    run.queues.c_str(), run.parts.c_str());
        if (!run.unrecorded.empty()) std::printf("  not measured: %s\n", run.unrecorded.c_str());
        const bool good = run.unrecorded.empty() && run.stall_seen && run.settled_seconds >= 10.0 &&
                          run.one_second_change <= long(kBlock) && run.one_second_change >= -kSettledBound &&
                          run.settled_offset <= kSettledBound && run.settled_rise <= long(kBlock) &&
                          run.settled_gap <= 12000 && run.early_moves == 0;
        if (!good) std::printf("%s", run.timeline.c_str());
        if (good) break;
        const bool measured = run.unrecorded.empty() && run.early_moves == 0;
        if (measured && !run.machine_stalled_too()) {
            if (!tv::test::kRealTimeJudged) GTEST_SKIP() << "a sanitizer build's timing is not judged: " << run.figures();
            EXPECT_TRUE(run.stall_seen) << "the stall did not show in the output";
            EXPECT_GE(run.settled_seconds, 10.0);
            EXPECT_LE(run.one_second_change, long(kBlock)) << "not back a second after the stall\n" << run.describe();
            EXPECT_GE(run.one_second_change, -kSettledBound) << run.describe();
            EXPECT_LE(run.settled_offset, kSettledBound) << "the delay left its bound after the stall\n" << run.describe();
            EXPECT_LE(run.settled_rise, long(kBlock)) << "the delay rose by more than a block after the stall\n"
                                                      << run.describe();
            EXPECT_LE(run.settled_gap, 12000) << "the output could not be placed for a while after the stall settled\n"
                                              << run.describe();
            break;
        }
        if (!measured && run.early_moves > 0) std::printf("  the delay moved before the stall: tried again\n");
        std::printf("%s", run.describe().c_str());
        if (attempt == kTries) GTEST_SKIP() << "no run was measured without the machine stalling too: " << run.figures();
    }
}

// ---- The delay followed through a script of changes

// Where the session's delay sat over a run, by both recordings (riff frame,
// delay in frames), and what kept the recordings from being measured.
struct FollowedDelay {
    std::vector<std::pair<std::size_t, long>> delays;
    std::string unrecorded;
    std::vector<float> out;          // the output recording (left)
    std::vector<std::pair<std::size_t, long>> out_lags;  // riff frame, where it lies in `out` less the riff frame
    std::size_t riff_start = 0;
    double probe_worst_ms = 0.0;     // reported only

    // The median delay over riff frames [from, to); none without a placed segment there.
    std::optional<long> median(long from, long to) const {
        std::vector<long> in;
        for (const auto& [start, delay] : delays)
            if (long(start) >= from && long(start) < to) in.push_back(delay);
        if (in.empty()) return std::nullopt;
        std::nth_element(in.begin(), in.begin() + long(in.size() / 2), in.end());
        return in[in.size() / 2];
    }
    // The longest run of exact silence in the output within [from, to) riff frames.
    long longest_silence(long from, long to) const {
        long lag = out_lags.empty() ? 0 : out_lags.front().second;
        for (const auto& [start, l] : out_lags) {
            if (long(start) > from) break;
            lag = l;
        }
        const long begin = std::max(0L, long(riff_start) + from + lag), end = std::min(long(out.size()), long(riff_start) + to + lag);
        long run = 0, longest = 0;
        for (long i = begin; i < end; ++i) {
            run = out[std::size_t(i)] == 0.0f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }
};

// What a script sees: the running session (it may replace it) and the riff
// frame being played now, by the wall clock.
using DelayScript = std::function<void(std::unique_ptr<AudioSession>& session, const std::function<long()>& riff_now)>;

// Plays `seconds` of guitar between the two bursts through a session started
// with `config` and runs `script` from the riff's start; the delay is followed
// as the stall test follows it (both monitors on the daemon's clock).
FollowedDelay follow_delay(const test::TempDir& dir, const AudioConfig& config, std::size_t seconds,
                           const DelayScript& script, OutputEnvironment environment = {}) {
    FollowedDelay result;
    const auto marked = MarkedSignal::around(guitar_like(48000 * seconds));
    result.riff_start = marked.riff_start;
    auto rack = engine::RackState::make_default();
    rack.module(engine::ModuleKind::Reverb).enabled = false;
    const auto rendered = engine::render_offline(rack, 48000, marked.samples).left;
    const std::string input_path = dir.file("input.raw");
    write_input(input_path, marked.samples);

    auto started = AudioSession::start(config, rack, nullptr, 1, nullptr, quiet_controls(), environment);
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    if (!started) {
        result.unrecorded = "no session";
        return result;
    }
    std::unique_ptr<AudioSession> session = std::move(*started);
    const std::string out_path = dir.file("out.raw"), in_path = dir.file("in.raw");
    const int most_seconds = int(marked.samples.size() / 48000) + 40;
    {
        StallProbe probe;
        ParecRecording output_recorder("nullsink.monitor", out_path, most_seconds);
        ParecRecording input_recorder("inject.monitor", in_path, most_seconds);
        EXPECT_TRUE(output_recorder.started() && input_recorder.started());
        std::this_thread::sleep_for(500ms);
        const auto played = std::chrono::steady_clock::now();
        std::thread player([&] { play_into_inject(input_path); });
        const auto riff_now = [&] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - played);
            return long(ms.count() * 48) - 48000 - long(marked.riff_start);
        };
        while (riff_now() < 0) std::this_thread::sleep_for(10ms);
        script(session, riff_now);
        player.join();
        result.unrecorded = record_until_closing(out_path, in_path, marked, rendered, 20s);
        result.probe_worst_ms = probe.worst_ms();
    }
    session.reset();
    if (!result.unrecorded.empty()) return result;

    result.out = read_stereo(out_path).left;
    const auto in = read_stereo(in_path).left;
    const long out_opening = *find_burst(result.out, rendered, 0), in_opening = *find_burst(in, marked.samples, 0);
    const auto out_track = track_lag(result.out, rendered, out_opening, marked.riff_start, marked.riff_end);
    const auto in_track = track_lag(in, marked.samples, in_opening, marked.riff_start, marked.riff_end);
    for (const auto& s : out_track.segments)
        if (s.matched) result.out_lags.emplace_back(s.start - marked.riff_start, s.lag);
    std::size_t j = 0;
    for (const auto& s : out_track.segments) {
        while (j < in_track.segments.size() && in_track.segments[j].start < s.start) ++j;
        if (j == in_track.segments.size()) break;
        const auto& t = in_track.segments[j];
        if (t.start == s.start && s.matched && t.matched) result.delays.emplace_back(s.start - marked.riff_start, s.lag - t.lag);
    }
    return result;
}

// The program's own count of time it lost to the machine, from a start: an
// xrun, a block that found the input (nearly) empty (what begins a busy
// spell), an input delivery held up far past the server's cadence, or an output thread so late that the server ran through its queue
// (the silence it played stays as delay in the ring). A ring a little short
// is the server's chunks varying and counts for nothing here.
struct LostTime {
    const AudioSession* session = nullptr;
    std::uint64_t xruns = 0, empty = 0, held = 0, late = 0, dry = 0;
    explicit LostTime(const AudioSession& s)
        : session(&s), xruns(s.xruns()), empty(s.input_empty_pull_frames()), held(s.input_held_up_pulls()),
          late(s.input_late_deliveries()), dry(s.output_dry_writes()) {}
    bool lost() const {
        return program_lost_time(session->xruns() - xruns, session->input_empty_pull_frames() - empty) ||
               session->input_held_up_pulls() > held || session->input_late_deliveries() > late ||
               session->output_dry_writes() > dry;
    }
    std::string figures() const {
        return std::to_string(session->xruns() - xruns) + " xruns, " +
               std::to_string(session->input_held_up_pulls() - held) + " pulls held up, " +
               std::to_string(session->input_late_deliveries() - late) + " input deliveries late, " +
               std::to_string(session->output_dry_writes() - dry) + " writes the output ran dry before";
    }
};

// 256 → 512 → 1024 → 256 frames through the settings worker while the input
// plays on: nothing of the larger buffers is carried back, so the delay at the
// end is no more than one block above the delay at the start.
TEST_F(DaemonAudioSession, ABufferRoundTripEndsWithTheDelayItStartedWith) {
    test::TempDir dir("tv-round-trip");
    constexpr long kBlock = 256;
    constexpr int kTries = 3;
    const AudioConfig first{std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 256};
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        std::vector<long> marks;  // riff frame at each apply's result
        std::vector<std::string> stages;
        bool machine_lost_time = false;
        bool applied = true;
        const auto run = follow_delay(dir, first, 22, [&](std::unique_ptr<AudioSession>& session, const auto& riff_now) {
            LostTime first_lost(*session);
            while (riff_now() < 6 * 48000) std::this_thread::sleep_for(20ms);
            stages.push_back("256 fresh: " + delay_text(session->delay()));
            machine_lost_time |= first_lost.lost();
            std::uint64_t generation = 2;
            for (const std::uint32_t frames : {512u, 1024u, 256u}) {
                auto next = first;
                next.buffer_frames = frames;
                const long asked = riff_now();
                auto worker = AudioSettingsWorker::spawn(
                    session, next, SessionStartArgs{engine::RackState::make_default(), nullptr, generation++, nullptr,
                                                    quiet_controls(), {}});
                ASSERT_TRUE(worker);
                std::optional<AudioSettingsResult> result;
                ASSERT_TRUE(wait_until([&] { return (result = worker->poll()).has_value(); }, 20s));
                applied = applied && result->session && !result->message;
                if (!result->session) return;
                session = std::move(result->session);
                marks.push_back(riff_now());
                LostTime lost(*session);
                const long settle_until = riff_now() + 3 * 48000;
                while (riff_now() < settle_until) std::this_thread::sleep_for(20ms);
                stages.push_back(std::to_string(frames) + " after " + std::to_string((marks.back() - asked) / 48) +
                                 " ms: " + delay_text(session->delay()));
                if (frames == 256u) {
                    const long end = marks.back() + 6 * 48000;
                    while (riff_now() < end) std::this_thread::sleep_for(20ms);
                    stages.push_back("256 back, 6 s on: " + delay_text(session->delay()));
                }
                machine_lost_time |= lost.lost();
            }
        });
        ASSERT_TRUE(applied) << "an apply did not give the buffer asked for";
        std::string summary;
        for (const auto& s : stages) summary += "  " + s + "\n";
        if (!run.unrecorded.empty() || marks.size() != 3) {
            std::printf("round trip %d not measured: %s\n%s", attempt, run.unrecorded.c_str(), summary.c_str());
            if (attempt == kTries) GTEST_SKIP() << "no round trip was measured: " << run.unrecorded;
            continue;
        }
        const auto before = run.median(4 * 48000, 6 * 48000);
        const auto after = run.median(marks[2] + 3 * 48000, marks[2] + 6 * 48000);
        std::string gaps;
        // Reported only: how long each apply was heard as silence, and of it what the
        // new buffers need by themselves (their delay above the old one's: content
        // comes out that much later) and what the apply itself cost.
        for (const long m : marks) {
            const double silent = frames_ms(run.longest_silence(m - 48000, m + 24000));
            const auto old_delay = run.median(m - 2 * 48000, m - 12000), new_delay = run.median(m + 48000, m + 5 * 24000);
            char text[160];
            if (old_delay && new_delay) {
                const double needed = std::max(0.0, frames_ms(*new_delay - *old_delay));
                std::snprintf(text, sizeof text, " %.1f ms (delay %.1f -> %.1f ms: %.1f ms the new buffers', %.1f ms the apply's)",
                              silent, frames_ms(*old_delay), frames_ms(*new_delay), needed, silent - needed);
            } else {
                std::snprintf(text, sizeof text, " %.1f ms", silent);
            }
            gaps += text;
        }
        std::printf("round trip %d: %s ms before, %s ms after; silent at the applies for%s\n%s", attempt,
                    before ? std::to_string(frames_ms(*before)).c_str() : "?",
                    after ? std::to_string(frames_ms(*after)).c_str() : "?", gaps.c_str(), summary.c_str());
        if (!before || !after) {
            if (attempt == kTries) GTEST_SKIP() << "the delay could not be placed before or after";
            continue;
        }
        // Less delay at the end than at a busy start is nothing carried back from the
        // larger buffers.
        if (*after - *before <= kBlock) break;
        if (!machine_lost_time) {
            ADD_FAILURE() << "the round trip left " << frames_ms(*after - *before) << " ms behind\n" << summary;
            break;
        }
        std::printf("  the machine held the program up: tried again\n");
        if (attempt == kTries) GTEST_SKIP() << "the machine held up every round trip";
    }
}

// The input's feeder held up for 25 ms every half second for three seconds
// (the capture stream's callback waits, as on a busy machine), which starves
// the ring again and again and then hands the input over in a burst; once it
// runs calm, the cushion those starvations raised is given back: two seconds
// into the calm the delay is within one block of its value before.
TEST_F(DaemonAudioSession, ACushionRaisedByRepeatedStarvationIsGivenBackOnceCalm) {
    test::TempDir dir("tv-starve");
    constexpr long kBlock = 256;
    constexpr int kTries = 3;
    const AudioConfig config{std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 256};
    auto misbehaviour = std::make_shared<Misbehaviour>();
    auto hold = std::make_shared<std::atomic<bool>>(false);
    misbehaviour->wrap_input_data = [hold](DataCallback inner) -> DataCallback {
        return [hold, inner = std::move(inner)](const SampleBuffer& buffer) {
            if (hold->exchange(false)) std::this_thread::sleep_for(25ms);
            inner(buffer);
        };
    };
    WrappedHost host(alsa_host(), misbehaviour);
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        long first_stop = 0, calm = 0;
        bool machine_lost_time = false;
        std::string figures, cuts;
        std::uint64_t starved = 0, skipped = 0;
        const auto run = follow_delay(dir, config, 16, [&](std::unique_ptr<AudioSession>& session, const auto& riff_now) {
            while (riff_now() < 5 * 48000) std::this_thread::sleep_for(20ms);
            figures = "before: " + delay_text(session->delay());
            first_stop = riff_now();
            const std::uint64_t starved_before = session->input_starved_frames();
            const std::uint64_t skipped_before = session->input_skipped_frames();
            for (int i = 0; i < 6; ++i) {
                hold->store(true);
                std::this_thread::sleep_for(500ms);
            }
            calm = riff_now();
            starved = session->input_starved_frames() - starved_before;
            // Reported only: when the ring was cut in the calm, and by how much.
            std::uint64_t cut_so_far = session->input_skipped_frames();
            const auto note_cuts = [&] {
                const std::uint64_t now_cut = session->input_skipped_frames();
                if (now_cut == cut_so_far) return;
                char text[64];
                std::snprintf(text, sizeof text, " %+.2f s: %llu", double(riff_now() - calm) / 48000.0,
                              static_cast<unsigned long long>(now_cut - cut_so_far));
                cuts += text;
                cut_so_far = now_cut;
            };
            while (riff_now() < calm + 24000) {
                note_cuts();
                std::this_thread::sleep_for(20ms);
            }
            LostTime lost(*session);
            const std::uint64_t starved_calm = session->input_starved_frames();
            while (riff_now() < calm + 2 * 48000) {
                note_cuts();
                std::this_thread::sleep_for(20ms);
            }
            figures += "; 2 s into the calm: " + delay_text(session->delay());
            const long end = calm + 5 * 48000;
            while (riff_now() < end) {
                note_cuts();
                std::this_thread::sleep_for(20ms);
            }
            figures += "; 5 s into the calm: " + delay_text(session->delay());
            figures += "; frames cut from the calm on, by when:" + (cuts.empty() ? std::string(" none") : cuts);
            skipped = session->input_skipped_frames() - skipped_before;
            const std::uint64_t starved_in_calm = session->input_starved_frames() - starved_calm;
            figures += "; in the calm: " + std::to_string(starved_in_calm) + " frames starved, " + lost.figures();
            // A calm the program itself saw as busy (a pull held up, an output run
            // dry, an xrun) rightly keeps its cushion; a ring only a little short is
            // the server's chunks varying, and the calm counts as clean.
            machine_lost_time = lost.lost();
        }, OutputEnvironment{&host, {}, nullptr});
        if (!run.unrecorded.empty()) {
            std::printf("starvation run %d not measured: %s\n", attempt, run.unrecorded.c_str());
            if (attempt == kTries) GTEST_SKIP() << "no run was measured: " << run.unrecorded;
            continue;
        }
        const auto before = run.median(first_stop - 2 * 48000, first_stop - 12000);
        const auto after = run.median(calm + 2 * 48000, calm + 5 * 48000);
        std::printf("starvation run %d: %s ms before, %s ms from 2 s into the calm on (%llu frames starved, %llu cut); %s\n",
                    attempt, before ? std::to_string(frames_ms(*before)).c_str() : "?",
                    after ? std::to_string(frames_ms(*after)).c_str() : "?", static_cast<unsigned long long>(starved),
                    static_cast<unsigned long long>(skipped), figures.c_str());
        if (!before || !after) {
            if (attempt == kTries) GTEST_SKIP() << "the delay could not be placed before or after";
            continue;
        }
        // Each second from two seconds into the calm on: the delay there, and the most a segment was off.
        std::string seconds;
        bool held = true;
        for (int k = 2; k < 5; ++k) {
            const auto median = run.median(calm + k * 48000, calm + (k + 1) * 48000);
            long worst = 0;
            for (const auto& [start, delay] : run.delays)
                if (long(start) >= calm + k * 48000 && long(start) < calm + (k + 1) * 48000)
                    worst = std::max(worst, std::abs(delay - *before));
            held = held && median && std::abs(*median - *before) <= kBlock;
            seconds += " " + (median ? std::to_string(frames_ms(*median - *before)) : std::string("?")) + " ms (segments up to " +
                       std::to_string(frames_ms(worst)) + ")";
        }
        std::printf("  off the delay before, second by second:%s\n", seconds.c_str());
        if (held) break;
        if (!machine_lost_time) {
            if (!tv::test::kRealTimeJudged) GTEST_SKIP() << "a sanitizer build's timing is not judged:" << seconds << "; " << figures;
            ADD_FAILURE() << "two seconds into the calm the delay was not back within a block:" << seconds << "; " << figures;
            break;
        }
        std::printf("  the machine held the program up in the calm: tried again\n");
        if (attempt == kTries) GTEST_SKIP() << "the machine held up every calm; the last:" << seconds << "; " << figures;
    }
}

// Runs of 32 or more exact zeros in a recording of a steady tone: dropouts.
int dropouts(const std::vector<float>& recorded, std::size_t from) {
    int runs = 0;
    std::size_t run = 0;
    for (std::size_t i = from; i < recorded.size(); ++i) {
        run = recorded[i] == 0.0f ? run + 1 : 0;
        if (run == 32) ++runs;
    }
    return runs;
}

// Ten seconds of a steady tone, recorded from nullsink's monitor from where the tone first sounds.
std::vector<float> tone_through(const test::TempDir& dir, const std::function<void()>& start_path,
                                const std::function<void()>& stop_path) {
    const std::string input_path = dir.file("tone.raw"), out_path = dir.file("tone-out.raw");
    {
        std::ofstream out(input_path, std::ios::binary);
        for (int i = 0; i < 48000 * 12; ++i) {
            const float s = float(0.25 * std::sin(2.0 * M_PI * 441.0 * i / 48000.0)) + 0.01f;
            const float frame[2] = {s, s};
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    start_path();
    {
        ParecRecording recorder("nullsink.monitor", out_path, 30);
        std::this_thread::sleep_for(300ms);
        play_into_inject(input_path);
        std::this_thread::sleep_for(300ms);
    }
    stop_path();
    auto recorded = read_stereo(out_path).left;
    std::size_t first = 0;
    while (first < recorded.size() && std::abs(recorded[first]) < 0.005f) ++first;
    std::size_t last = recorded.size();
    while (last > first && std::abs(recorded[last - 1]) < 0.005f) --last;
    // A second in, ten seconds on: the starts and ends of both paths are theirs alone.
    if (last - first < 48000 * 11) return {};
    return std::vector<float>(recorded.begin() + long(first + 48000), recorded.begin() + long(first + 48000 * 11));
}

// The longest run of exact zeros in a recording of a steady tone, in frames.
long longest_zero_run(const std::vector<float>& recorded) {
    long run = 0, longest = 0;
    for (const float v : recorded) {
        run = v == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// How long a plain client takes to open a fresh handle on the output and get
// it running (open, parameters, a buffer of silence, start), in frames: the
// least a restart on a new connection to the server can cost. The best of three.
long fresh_output_start_frames() {
    long best = -1;
    for (int i = 0; i < 3; ++i) {
        const auto began = std::chrono::steady_clock::now();
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "tv_pulse_null", SND_PCM_STREAM_PLAYBACK, 0) < 0) return -1;
        snd_pcm_uframes_t period = 256, buffer = 512;
        bool ok = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 0, 10667) == 0 &&
                  snd_pcm_get_params(pcm, &buffer, &period) == 0;
        std::vector<float> silence(buffer * 2, 0.0f);
        ok = ok && snd_pcm_writei(pcm, silence.data(), buffer) == snd_pcm_sframes_t(buffer);
        while (ok && snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING &&
               std::chrono::steady_clock::now() - began < tv::test::scaled(std::chrono::milliseconds(500)))
            std::this_thread::sleep_for(100us);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        snd_pcm_close(pcm);
        if (!ok) return -1;
        const long frames = long(took.count() * 48 / 1000);
        best = best < 0 ? frames : std::min(best, frames);
    }
    return best;
}

// The output's callback held up once for 30 ms, longer than the device holds
// at 256 frames, while a steady tone goes through an empty rack: the output
// underruns and restarts on a fresh handle. What is heard is silence for as
// long as the device ran dry, plus what a fresh handle takes to run, plus at
// most two periods. A plain client on the same devices (arecord into aplay, aplay
// stopped for as long) restarts the same handle and is reported beside it:
// there the server runs the sink at a longer latency while the stream is gone,
// 50 to 60 ms more here.
TEST_F(DaemonAudioSession, AForcedUnderrunIsHeardAgainWithinTwoPeriodsOfAFreshHandle) {
    test::TempDir dir("tv-underrun");
    constexpr long kPeriod = 256;
    constexpr auto kHold = 30ms;
    constexpr int kTries = 3;
    auto misbehaviour = std::make_shared<Misbehaviour>();
    auto hold = std::make_shared<std::atomic<bool>>(false);
    misbehaviour->wrap_data = [hold, kHold](DataCallback inner) -> DataCallback {
        return [hold, inner = std::move(inner), kHold](const SampleBuffer& buffer) {
            if (hold->exchange(false)) std::this_thread::sleep_for(kHold);
            inner(buffer);
        };
    };
    WrappedHost host(alsa_host(), misbehaviour);
    auto rack = engine::RackState::make_default();
    rack.chain.len = 0;
    rack.master.peak_guard_enabled = false;
    // Four seconds into the tone (tone_through starts it 300 ms after its start path).
    const auto hold_time = 4300ms;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        pid_t plain = 0;
        const std::string plain_pid = dir.file("aplay.pid");
        std::thread plain_stall;
        const auto plain_tone = tone_through(
            dir,
            [&] {
                const std::string command =
                    "exec timeout 40 sh -c 'arecord -q -D tv_pulse_inject_monitor -f FLOAT_LE -c 2 -r 48000 "
                    "--period-size=256 --buffer-size=2048 -t raw | sh -c \"echo \\$\\$ >" + plain_pid +
                    "; exec aplay -q -D tv_pulse_null -f FLOAT_LE -c 2 -r 48000 --period-size=256 --buffer-size=512 "
                    "-t raw\"' 2>/dev/null";
                plain = ::fork();
                if (plain == 0) {
                    ::setpgid(0, 0);
                    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                    ::_exit(127);
                }
                std::this_thread::sleep_for(500ms);
                plain_stall = std::thread([&, plain_pid] {
                    std::this_thread::sleep_for(hold_time);
                    std::ifstream in(plain_pid);
                    pid_t pid = 0;
                    if (!(in >> pid) || pid <= 1) return;
                    (void)::kill(pid, SIGSTOP);
                    std::this_thread::sleep_for(kHold);
                    (void)::kill(pid, SIGCONT);
                });
            },
            [&] {
                plain_stall.join();
                if (plain > 0) {
                    (void)::kill(-plain, SIGTERM);
                    int status = 0;
                    (void)::waitpid(plain, &status, 0);
                }
            });
        std::unique_ptr<AudioSession> session;
        std::thread stall;
        std::int64_t queued = -1;
        std::uint64_t xruns = 0;
        bool machine_lost_time = false;
        const auto ours = tone_through(
            dir,
            [&] {
                auto started = AudioSession::start(
                    {std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 256}, rack, nullptr, 1,
                    nullptr, quiet_controls(), OutputEnvironment{&host, {}, nullptr});
                ASSERT_TRUE(started) << started.error().display();
                session = std::move(*started);
                stall = std::thread([&] {
                    std::this_thread::sleep_for(hold_time);
                    LostTime lost(*session);
                    // What the device holds when the hold begins: the least of a few
                    // readings, since each is taken at some point of a period.
                    queued = session->output_queued_frames();
                    for (int i = 0; i < 5; ++i) {
                        std::this_thread::sleep_for(2ms);
                        queued = std::min(queued, session->output_queued_frames());
                    }
                    hold->store(true);
                    std::this_thread::sleep_for(1s);
                    xruns = session->xruns() - lost.xruns;
                    // The hold's own xrun is expected; more, or blocks that found no input, are the machine's.
                    machine_lost_time = xruns > 1 || session->input_empty_pull_frames() > lost.empty;
                });
            },
            [&] {
                if (stall.joinable()) stall.join();
                session.reset();
            });
        if (plain_tone.empty() || ours.empty()) {
            std::printf("underrun run %d not measured: a recording was too short (plain %zu, ours %zu frames)\n", attempt,
                        plain_tone.size(), ours.size());
            if (attempt == kTries) GTEST_SKIP() << "no pair of recordings was measured";
            continue;
        }
        const long gap = longest_zero_run(ours), plain_gap = longest_zero_run(plain_tone);
        const long ran_dry = long(kHold.count()) * 48 - std::max<long>(long(queued), 0);
        const long fresh = fresh_output_start_frames();
        ASSERT_GE(fresh, 0) << "a plain client could not start a fresh handle on the output";
        std::printf("underrun run %d: %llu xruns, %.1f ms heard as silence, %.1f ms of it the device running dry "
                    "(it held %lld frames), %.1f ms the restart, of which a fresh handle takes %.1f ms to run; "
                    "a plain client %.1f ms heard as silence\n",
                    attempt, static_cast<unsigned long long>(xruns), frames_ms(gap), frames_ms(ran_dry),
                    static_cast<long long>(queued), frames_ms(gap - ran_dry), frames_ms(fresh), frames_ms(plain_gap));
        EXPECT_GE(xruns, 1u) << "the hold did not underrun the output";
        // Beside the new handle's own start, the server takes some milliseconds to
        // sound a new stream (a plain client pays it too): two periods in all.
        if (gap - ran_dry - fresh <= 2 * kPeriod) break;
        if (!machine_lost_time) {
            if (!tv::test::kRealTimeJudged) GTEST_SKIP() << "a sanitizer build's timing is not judged";
            ADD_FAILURE() << "the restart after the underrun was heard as " << frames_ms(gap - ran_dry)
                          << " ms of silence, more than two periods above the " << frames_ms(fresh)
                          << " ms a fresh handle takes to run";
            break;
        }
        std::printf("  the machine held the program up too: tried again\n");
        if (attempt == kTries) GTEST_SKIP() << "the machine held up every run";
    }
}

// At 128 frames the session drops out no more often over ten seconds than a
// plain capture-to-playback client (arecord into aplay) at the same period on
// the same devices, played the same tone just before, and its delay holds:
// every quarter second's figure within two blocks of their middle, unless an
// xrun says the machine stalled the run.
TEST_F(DaemonAudioSession, At128FramesItDropsOutNoMoreThanAPlainClient) {
    test::TempDir dir("tv-128");
    constexpr int kTries = 3;
    bool clean_failure = false;  // a run that fell short with nothing taken from it
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        pid_t plain = 0;
        const auto plain_tone = tone_through(
            dir,
            [&] {
                const std::string command =
                    "exec timeout 40 sh -c 'arecord -q -D tv_pulse_inject_monitor -f FLOAT_LE -c 2 -r 48000 "
                    "--period-size=128 --buffer-size=1024 -t raw | aplay -q -D tv_pulse_null -f FLOAT_LE -c 2 -r 48000 "
                    "--period-size=128 --buffer-size=256 -t raw' 2>/dev/null";
                plain = ::fork();
                if (plain == 0) {
                    ::setpgid(0, 0);
                    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                    ::_exit(127);
                }
                std::this_thread::sleep_for(500ms);
            },
            [&] {
                if (plain > 0) {
                    (void)::kill(-plain, SIGTERM);
                    int status = 0;
                    (void)::waitpid(plain, &status, 0);
                }
            });
        std::unique_ptr<AudioSession> session;
        std::optional<DelayFigures> delay;
        std::uint64_t xruns = 0, empty = 0;
        auto rack = engine::RackState::make_default();
        rack.chain.len = 0;
        rack.master.peak_guard_enabled = false;
        // The session's own measure of its delay, every quarter second through the tone.
        std::atomic<bool> sampling{false};
        std::thread sampler;
        std::vector<DelayFigures> samples;
        const auto ours = tone_through(
            dir,
            [&] {
                auto started = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 128},
                                                   rack, nullptr, 1, nullptr, quiet_controls());
                ASSERT_TRUE(started) << started.error().display();
                session = std::move(*started);
                std::this_thread::sleep_for(500ms);
                xruns = session->xruns();
                empty = session->input_empty_pull_frames();
                sampling = true;
                sampler = std::thread([&, s = session.get()] {
                    while (sampling) {
                        for (int i = 0; i < 25 && sampling; ++i) std::this_thread::sleep_for(10ms);
                        if (auto f = s->delay()) samples.push_back(*f);
                    }
                });
            },
            [&] {
                sampling = false;
                if (sampler.joinable()) sampler.join();
                if (!session) return;
                delay = session->delay();
                xruns = session->xruns() - xruns;
                empty = session->input_empty_pull_frames() - empty;
                session.reset();
            });
        if (plain_tone.empty() || ours.empty()) {
            std::printf("128 frames, run %d: a recording was too short (plain %zu, ours %zu frames)\n", attempt,
                        plain_tone.size(), ours.size());
            if (attempt == kTries) GTEST_SKIP() << "no pair of recordings was measured";
            continue;
        }
        std::string seconds;
        for (std::size_t i = 3; i < samples.size(); i += 4) {
            const DelayFigures& f = samples[i];
            seconds += " " + std::to_string(int(std::lround(frames_ms(f.whole()) * 10))) + "(" +
                       std::to_string(int(std::lround(frames_ms(f.capture_surplus) * 10))) + "+" +
                       std::to_string(int(std::lround(frames_ms(f.output_queue) * 10))) + ")";
        }
        std::printf("128 frames, run %d: the session's delay each second, in tenths of a ms (capture surplus + output "
                    "queue, besides the block):%s\n",
                    attempt, seconds.c_str());
        const int plain_drops = dropouts(plain_tone, 0), our_drops = dropouts(ours, 0);
        // The delay over the run: its least, middle and largest quarter second,
        // from where the recording is judged (a second into the tone) on.
        std::vector<std::uint32_t> wholes;
        for (std::size_t i = 6; i < samples.size(); ++i) wholes.push_back(samples[i].whole());
        std::sort(wholes.begin(), wholes.end());
        const std::uint32_t middle = wholes.empty() ? 0 : wholes[wholes.size() / 2];
        const bool steady = !wholes.empty() && wholes.front() + 2 * 128 >= middle && wholes.back() <= middle + 2 * 128;
        char spread[160] = "not measured";
        if (!wholes.empty())
            std::snprintf(spread, sizeof spread, "%.1f / %.1f / %.1f ms least / middle / most of %zu quarter seconds",
                          frames_ms(wholes.front()), frames_ms(middle), frames_ms(wholes.back()), wholes.size());
        std::printf("128 frames, run %d: %d dropouts in 10 s, a plain client %d; %llu xruns, %llu frames of blocks "
                    "without input; delay over the run %s; at the end %s\n",
                    attempt, our_drops, plain_drops, static_cast<unsigned long long>(xruns),
                    static_cast<unsigned long long>(empty), spread, delay_text(delay).c_str());
        const bool held = steady || xruns > 0;
        if (our_drops <= plain_drops && held) break;
        // An xrun or a block without input is time the machine took from the program's
        // threads: that run says nothing of the session; one without them that fell short does.
        const bool spoiled = xruns > 0 || empty > 0;
        clean_failure = clean_failure || !spoiled;
        if (attempt == kTries) {
            if (!clean_failure)
                GTEST_SKIP() << "the machine took time from every run (xruns or blocks without input): " << our_drops
                             << " dropouts, a plain client " << plain_drops << "; delay " << spread;
            if (!tv::test::kRealTimeJudged)
                GTEST_SKIP() << "a sanitizer build's timing is not judged: " << our_drops << " dropouts, a plain client "
                             << plain_drops << "; delay " << spread;
            EXPECT_LE(our_drops, plain_drops) << "at 128 frames the session dropped out " << our_drops
                                              << " times in 10 s, a plain client " << plain_drops << " times";
            EXPECT_TRUE(held) << "at 128 frames the delay wandered more than two blocks: " << spread;
        }
    }
}

// What the session reports of its queues is read from the running devices:
// both ends say how much they hold, and none holds more than its buffer and
// the server's own latency.
TEST_F(DaemonAudioSession, ItSaysHowMuchEachDeviceAndTheRingHold) {
    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 256},
                                       engine::RackState::make_default(), nullptr, 1, nullptr, quiet_controls());
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE(wait_until([&] { return (*session)->output_queued_frames() > 0 && (*session)->input_queued_frames() >= 0; },
                           3000ms))
        << "output " << (*session)->output_queued_frames() << ", input " << (*session)->input_queued_frames();
    std::this_thread::sleep_for(500ms);
    const std::int64_t output = (*session)->output_queued_frames(), input = (*session)->input_queued_frames();
    std::printf("queued: output %lld frames, input %lld, capture ring %llu\n", static_cast<long long>(output),
                static_cast<long long>(input), static_cast<unsigned long long>((*session)->input_waiting_frames()));
    EXPECT_GT(output, 0);
    EXPECT_LT(output, 4800) << "more than 100 ms behind a 256-frame buffer";
    EXPECT_GE(input, 0);
    EXPECT_LT(input, 4800);
    EXPECT_LE((*session)->input_waiting_frames(), kCaptureRingSamples);
    // Its own delay, measured on the audio thread, by part: the block it asked
    // for, a queue the output reported, and a whole a block's worth of parts.
    std::optional<DelayFigures> delay;
    ASSERT_TRUE(wait_until([&] { return (delay = (*session)->delay()).has_value(); }, 3000ms));
    std::printf("delay: %s\n", delay_text(delay).c_str());
    EXPECT_EQ(delay->block, 256u);
    EXPECT_TRUE(delay->output_known);
    EXPECT_GT(delay->output_queue, 0u);
    EXPECT_LT(delay->output_queue, 4800u);
    EXPECT_LT(delay->capture_surplus, kCaptureRingSamples);
}

// Stops the fixture's daemon for the scope (SIGSTOP), and lets it go on at the end.
class FrozenDaemon {
public:
    FrozenDaemon() {
        std::ifstream in(test::audio_daemons_dir() + "/pulse/pid");
        if ((in >> pid_) && pid_ > 1 && ::kill(pid_, SIGSTOP) == 0) return;
        pid_ = 0;
    }
    ~FrozenDaemon() {
        if (pid_ > 1) (void)::kill(pid_, SIGCONT);
    }
    bool frozen() const { return pid_ > 1; }

private:
    pid_t pid_ = 0;
};

TEST_F(DaemonAudioSession, StoppingOnAStalledServerWaitsOnceForBothStreams) {
    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 256},
                                       engine::RackState::make_default(), nullptr, 1, nullptr, quiet_controls());
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_FALSE((*session)->input_unavailable());
    std::chrono::milliseconds stopping{0};
    {
        FrozenDaemon frozen;
        ASSERT_TRUE(frozen.frozen());
        std::this_thread::sleep_for(200ms);
        const auto start = std::chrono::steady_clock::now();
        session->reset();
        stopping = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    std::printf("stopping on a stalled server took %lld ms\n", static_cast<long long>(stopping.count()));
    EXPECT_LE(stopping, 2500ms);
}

// A second daemon of the test's own, killed by its pid to lose a device.
class SpareDaemon {
public:
    SpareDaemon() {
        started_ = std::system(("'" TV_PULSE_FIXTURE "' spare-start '" + test::audio_daemons_dir() + "'").c_str()) == 0;
    }
    ~SpareDaemon() { (void)std::system(("'" TV_PULSE_FIXTURE "' spare-stop '" + test::audio_daemons_dir() + "'").c_str()); }
    bool started() const { return started_; }
    bool kill_now() {
        std::ifstream in(test::audio_daemons_dir() + "/spare/pid");
        pid_t pid = 0;
        return (in >> pid) && pid > 1 && ::kill(pid, SIGKILL) == 0;
    }

private:
    bool started_ = false;
};

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST_F(DaemonAudioSession, LosingTheInputsServerMarksTheInputUnavailableWithinASecond) {
    SpareDaemon spare;
    ASSERT_TRUE(spare.started());
    auto session = AudioSession::start({std::string("tv_spare_monitor"), std::string("tv_pulse_null"), 48000, 256},
                                       engine::RackState::make_default(), nullptr, 1, nullptr, quiet_controls());
    ASSERT_TRUE(session) << session.error().display();
    // Live, and staying so for longer than a silence would take to show.
    ASSERT_TRUE(wait_until([&] { return !(*session)->input_unavailable(); }, 5000ms));
    std::this_thread::sleep_for(700ms);
    ASSERT_FALSE((*session)->input_unavailable());
    ASSERT_TRUE(spare.kill_now());
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return (*session)->input_unavailable(); }, 1000ms));
    std::printf("input unavailable %lld ms after its server died\n", static_cast<long long>(elapsed_since(killed).count()));
    // The output goes on.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ((*session)->output_state()->status(), kStreamRunning);
    EXPECT_TRUE((*session)->input_unavailable());
    const auto stopping = std::chrono::steady_clock::now();
    session->reset();
    EXPECT_LE(elapsed_since(stopping), 2500ms);
}

TEST_F(DaemonAudioSession, LosingTheOutputsServerIsTheSessionsStreamError) {
    SpareDaemon spare;
    ASSERT_TRUE(spare.started());
    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_spare_out"), 48000, 256},
                                       engine::RackState::make_default(), nullptr, 1, nullptr, quiet_controls());
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(wait_until([&] { return (*session)->output_state()->status() == kStreamRunning; }));
    ASSERT_TRUE(spare.kill_now());
    const auto killed = std::chrono::steady_clock::now();
    std::optional<std::string> text;
    EXPECT_TRUE(wait_until([&] { return (text = stream_error_text(*(*session)->output_state())).has_value(); }, 2000ms));
    std::printf("output error %lld ms after its server died: %s\n", static_cast<long long>(elapsed_since(killed).count()),
                text.value_or("none").c_str());
    EXPECT_TRUE(text == "audio output device is no longer available" ||
                text == "audio output backend reported a stream error")
        << text.value_or("none");
    const auto stopping = std::chrono::steady_clock::now();
    session->reset();
    EXPECT_LE(elapsed_since(stopping), 2500ms);
}

// Settings naming an input that is absent, or one the daemon cannot open, beside a working
// output: the output runs with the input marked unavailable and the demo riff is heard,
// without the stream layer's complaints on stderr.
TEST_F(DaemonAudioSession, AnInputThatDoesNotOpenLeavesTheOutputPlayingTheDemoRiff) {
    struct Case {
        const char* input;
        AudioError::Kind kind;
    };
    for (const Case& c : {Case{"no_such_input", AudioError::Kind::DeviceNotFound},
                          Case{"tv_pulse_missing", AudioError::Kind::StreamStart}}) {
        test::TempDir dir("tv-session");
        auto riff = std::make_shared<std::atomic<bool>>(true);
        const SessionShared shared{std::make_shared<std::atomic<bool>>(false), riff,
                                   std::make_shared<std::atomic<std::uint8_t>>(0), std::make_shared<LooperControl>()};
        std::string stderr_text;
        std::unique_ptr<AudioSession> session;
        {
            test::CapturedStderr captured;
            auto started = AudioSession::start({std::string(c.input), std::string("tv_pulse_null"), 48000, 256},
                                               engine::RackState::make_default(), nullptr, 1, nullptr, shared);
            stderr_text = captured.text();
            ASSERT_TRUE(started) << c.input << ": " << started.error().display();
            session = std::move(*started);
        }
        EXPECT_EQ(stderr_text.find("Unable to create stream"), std::string::npos) << stderr_text;
        EXPECT_TRUE(session->input_unavailable()) << c.input;
        ASSERT_TRUE(session->input_error()) << c.input;
        EXPECT_EQ(session->input_error()->kind, c.kind) << c.input << ": " << session->input_error()->display();
        EXPECT_TRUE(wait_until([&] { return session->output_state()->status() == kStreamRunning; })) << c.input;
        EXPECT_GT(sounding_rms("nullsink.monitor", dir), 1e-3) << c.input << ": the riff is not heard";
        session.reset();
    }
}

}  // namespace
}  // namespace tv::audio::testing
