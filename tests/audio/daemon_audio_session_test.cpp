// Live sessions on the per-run PulseAudio daemon's null sinks.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/audio_settings_worker.hpp"
#include "engine/offline_render.hpp"
#include "output_worker_support.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

// The skip sits in SetUp because a skip there keeps the test body from running, so no session is
// opened without the daemon.
class DaemonAudioSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

// RMS of about one second recorded from a pulse source (float32le stereo).
double recorded_rms(const std::string& source, const test::TempDir& dir) {
    const std::string path = dir.file(source + ".raw");
    // timeout ends parec after a second and reports that with a non-zero exit code, so the
    // command's status says nothing and is ignored.
    const std::string command = "timeout -s INT 1 parec -d " + source +
                                " --raw --format=float32le --rate=48000 --channels=2 > '" + path + "' 2>/dev/null";
    (void)std::system(command.c_str());
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float s = 0.0f;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    // A source that delivered nothing counts as silence; without this the division below would be
    // 0/0.
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float x : samples) sum += double(x) * x;
    return std::sqrt(sum / double(samples.size()));
}

TEST_F(DaemonAudioSession, MovingTheOutputMovesTheSoundAndKeepsRackRiffAndBypass) {
    test::TempDir dir("tv-session");
    auto bypass = std::make_shared<std::atomic<bool>>(false);
    // The riff is on from the start, so the session makes sound although nothing is played into
    // the inject sink.
    auto riff = std::make_shared<std::atomic<bool>>(true);
    auto riff_index = std::make_shared<std::atomic<std::uint8_t>>(1);
    auto looper = std::make_shared<LooperControl>();
    const SessionShared shared{bypass, riff, riff_index, looper};
    const AudioConfig first{std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 512};
    auto started = AudioSession::start(first, engine::RackState::make_default(), nullptr, 1, nullptr, shared);
    ASSERT_TRUE(started) << started.error().display();
    std::unique_ptr<AudioSession> current = std::move(*started);
    EXPECT_TRUE(wait_until([&] { return current->output_state()->status() == kStreamRunning; }));
    // 1e-3 is -60 dB of full scale; the silence check at the end uses 1e-5, or -100 dB, which
    // leaves a wide gap between sounding and quiet.
    EXPECT_GT(recorded_rms("nullsink.monitor", dir), 1e-3);

    auto moved = first;
    moved.output = std::string("tv_pulse_other");
    auto worker = AudioSettingsWorker::spawn(current, moved,
                                             SessionStartArgs{engine::RackState::make_default(), nullptr, 2, nullptr, shared, {}});
    ASSERT_TRUE(worker);
    std::optional<AudioSettingsResult> result;
    // The result is stored inside the condition, so the value that ends the wait is the one
    // examined below.
    ASSERT_TRUE(wait_until([&] { return (result = worker->poll()).has_value(); }, 20s));
    ASSERT_NE(result->session, nullptr) << result->message.value_or("");
    EXPECT_EQ(result->message, std::nullopt);
    EXPECT_EQ(result->session->output_device(), "tv_pulse_other");
    // These compare pointers, not flag values: the new session must hold the very same atomics, or
    // later changes to them would not reach it.
    EXPECT_EQ(result->session->shared().riff_playing, riff);
    EXPECT_EQ(result->session->shared().bypass, bypass);
    EXPECT_TRUE(wait_until([&] { return result->session->output_state()->status() == kStreamRunning; }))
        << int(result->session->output_state()->status());
    EXPECT_GT(recorded_rms("othersink.monitor", dir), 1e-3);
    EXPECT_LT(recorded_rms("nullsink.monitor", dir), 1e-5);
}

}  // namespace
}  // namespace tv::audio::testing

namespace tv::audio::testing {
namespace {

// A plucked-string-like test signal: decaying harmonics of a few notes.
std::vector<float> guitar_like(std::size_t frames) {
    std::vector<float> out(frames, 0.0f);
    const double notes[] = {82.41, 110.0, 146.83, 196.0};
    // For 96000 frames each note gets 24000, half a second. Frames left over when the length is
    // not a multiple of four stay silent.
    const std::size_t note_frames = frames / 4;
    for (std::size_t n = 0; n < 4; ++n) {
        for (std::size_t i = 0; i < note_frames; ++i) {
            const double t = double(i) / 48000.0;
            double s = 0.0;
            // Harmonic h starts at 1/h of the fundamental's level and decays at 2 + h per second,
            // so the first falls by e^-3 in a second and the sixth by e^-8: the tone gets duller
            // as it fades.
            for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * M_PI * notes[n] * h * t) / h * std::exp(-t * (2.0 + h));
            out[n * note_frames + i] += float(0.25 * s);
        }
    }
    return out;
}

// Expects interleaved stereo floats. An incomplete last frame, as left by a recording cut short,
// fails the read and is dropped; an absent file gives an empty vector.
std::vector<float> read_left(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> left;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
    return left;
}

// The lag of `reference` inside `recorded` with the largest correlation,
// searched around the first sample above a tenth of the peak.
std::optional<std::size_t> align(const std::vector<float>& recorded, const std::vector<float>& reference) {
    // The threshold is relative to each signal's own peak, so a difference in level does not move
    // the onset. Empty or all-zero input has no sample above it and yields nothing.
    auto onset = [](const std::vector<float>& v) -> std::optional<std::size_t> {
        float peak = 0.0f;
        for (float x : v) peak = std::max(peak, std::abs(x));
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::abs(v[i]) > 0.1f * peak) return i;
        return std::nullopt;
    };
    auto a = onset(recorded), b = onset(reference);
    if (!a || !b) return std::nullopt;
    // With onsets at 60000 in the recording and 10 in the reference, the centre is 59990 and lags
    // 57942 to 62038 are tried.
    const std::ptrdiff_t centre = std::ptrdiff_t(*a) - std::ptrdiff_t(*b);
    // At most the first half second is correlated, which bounds the work for each of the 4097
    // candidate lags.
    const std::size_t span = std::min<std::size_t>(reference.size(), 24000);
    double best = -1e300;
    std::optional<std::size_t> best_lag;
    for (std::ptrdiff_t lag = centre - 2048; lag <= centre + 2048; ++lag) {
        // The whole reference must fit, not just the correlated span: callers index the recording
        // at lag + i for every reference frame without a further bounds check.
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

// Both members stay empty when the session does not start; align then finds no lag and the calling
// test stops there.
struct LiveRun {
    std::vector<float> recorded;  // left channel of nullsink's monitor
    std::optional<std::string> take;
};

// Plays `input` into the inject sink while a session runs `rack` from its
// monitor to nullsink, recording nullsink's monitor (and a take when asked).
LiveRun run_live(const engine::RackState& rack, const std::vector<float>& input, const test::TempDir& dir, bool take) {
    LiveRun run;
    const std::string input_path = dir.file("input.raw");
    {
        std::ofstream out(input_path, std::ios::binary);
        // A second of silence first: an idle sink's monitor delivers nothing, so
        // the capture ring would start starved and the signal's onset would slip.
        const float quiet[2] = {0.0f, 0.0f};
        for (int i = 0; i < 48000; ++i) out.write(reinterpret_cast<const char*>(quiet), sizeof quiet);
        for (float s : input) {
            const float frame[2] = {s, s};
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    // The riff flag is false here, so the riff does not mix with the injected signal.
    const SessionShared shared{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<std::atomic<std::uint8_t>>(0), std::make_shared<LooperControl>()};
    auto session = AudioSession::start({std::string("tv_pulse_inject_monitor"), std::string("tv_pulse_null"), 48000, 512},
                                       rack, nullptr, 1, nullptr, shared);
    EXPECT_TRUE(session) << (session ? "" : session.error().display());
    if (!session) return run;
    const std::string recorded_path = dir.file("recorded.raw");
    // For two seconds of input this gives 5.5 s: half a second of waiting, one of leading silence,
    // two of signal, and two spare for start-up and latency.
    const double seconds = double(input.size()) / 48000.0 + 3.5;
    std::thread recorder([&] {
        const std::string command = "timeout -s INT " + std::to_string(seconds) +
                                    " parec -d nullsink.monitor --raw --format=float32le --rate=48000 --channels=2 > '" +
                                    recorded_path + "' 2>/dev/null";
        (void)std::system(command.c_str());
    });
    const auto takes = std::filesystem::path(dir.file("takes"));
    // Started before playback so that the take covers the signal from its onset.
    if (take) EXPECT_TRUE((*session)->recorder().start((*session)->sample_rate(), takes));
    std::this_thread::sleep_for(500ms);
    const std::string play = "timeout 30 pacat --playback -d inject --format=float32le --rate=48000 --channels=2 --raw '" +
                             input_path + "' >/dev/null 2>&1";
    (void)std::system(play.c_str());
    // The recorder runs for its full time, so after the join the raw file is complete and can be
    // read.
    recorder.join();
    if (take) {
        (void)(*session)->recorder().start((*session)->sample_rate(), takes);
        // The report is fetched by polling the session, so this has to finish before the session
        // is destroyed. Any kind other than Saved leaves run.take empty, which the caller asserts
        // on.
        std::optional<RecorderReport> report;
        EXPECT_TRUE(wait_until([&] { return (report = (*session)->poll_status()).has_value(); }));
        if (report && report->kind == RecorderReport::Kind::Saved) run.take = report->text;
    }
    // The single arrow reaches the unique_ptr, not the session, so this destroys the session.
    session->reset();
    run.recorded = read_left(recorded_path);
    return run;
}

// For amplitudes, hence the factor 20. The floor turns zero into -240 dB instead of minus
// infinity.
double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

TEST_F(DaemonAudioSession, LiveOutputMatchesTheOfflineRender) {
    test::TempDir dir("tv-e2e");
    const auto input = guitar_like(96000);

    auto dry_reverb = engine::RackState::make_default();
    // Without reverb the live output is compared sample by sample; the full rig further down is
    // compared by level only.
    dry_reverb.module(engine::ModuleKind::Reverb).enabled = false;
    const auto offline = engine::render_offline(dry_reverb, 48000, input).left;
    // A run with an xrun shows as a misaligned residual: retry once.
    double residual_db = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto run = run_live(dry_reverb, input, dir, false);
        const auto lag = align(run.recorded, offline);
        ASSERT_TRUE(lag) << "nothing recorded (" << run.recorded.size() << " frames)";
        double signal = 0.0, error = 0.0;
        for (std::size_t i = 0; i < offline.size(); ++i) {
            const double d = double(run.recorded[*lag + i]) - offline[i];
            signal += double(offline[i]) * offline[i];
            error += d * d;
        }
        // These are energies, hence the factor 10: -40 dB means an error of 1/10000 of the
        // signal's energy, about 1% in amplitude. The floor keeps a perfect match finite.
        residual_db = 10.0 * std::log10(std::max(error, 1e-30) / signal);
        if (residual_db <= -40.0) break;
        std::printf("live run %d: residual %.1f dB, retrying\n", attempt + 1, residual_db);
    }
    EXPECT_LE(residual_db, -40.0);

    // The whole default rig, reverb included, with a take recorded meanwhile.
    const auto rig = engine::RackState::make_default();
    const auto full = engine::render_offline(rig, 48000, input).left;
    // Windows whose level is off by more than 1 dB; an xrun on a loaded machine shows
    // as a few of them, so one retry is allowed here too.
    LiveRun run;
    std::vector<std::string> off_windows;
    for (int attempt = 0; attempt < 2; ++attempt) {
        run = run_live(rig, input, dir, true);
        const auto lag = align(run.recorded, full);
        ASSERT_TRUE(lag);
        // Only the last attempt counts, so windows noted by a failed first run must not remain.
        off_windows.clear();
        // Windows are 4800 frames, a tenth of a second; a shorter remainder at the end is not
        // compared.
        for (std::size_t start = 0; start + 4800 <= full.size(); start += 4800) {
            double live = 0.0, ref = 0.0;
            for (std::size_t i = start; i < start + 4800; ++i) {
                live += double(run.recorded[*lag + i]) * run.recorded[*lag + i];
                ref += double(full[i]) * full[i];
            }
            // The limit is a mean square of 1e-8, an RMS of 1e-4 or -80 dB.
            if (ref < 4800 * 1e-8) continue;  // silent windows have no level to compare
            const double live_db = db(std::sqrt(live / 4800)), ref_db = db(std::sqrt(ref / 4800));
            if (std::abs(live_db - ref_db) > 1.0) {
                off_windows.push_back("window at " + std::to_string(start) + ": " + std::to_string(live_db) +
                                      " dB live, " + std::to_string(ref_db) + " dB offline");
            }
        }
        if (off_windows.empty()) break;
        std::printf("live run %d: %zu windows off, retrying\n", attempt + 1, off_windows.size());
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
    // fgets keeps the line end, so the expected text includes it.
    EXPECT_EQ(std::string(type), "wav\n");
    // The take holds the monitored audio: its level matches the recording's.
    std::ifstream wav(*run.take, std::ios::binary);
    // Sample data is taken to begin at byte 44 as interleaved stereo 32-bit floats; a change to
    // the recorder's header or sample format has to be matched here.
    wav.seekg(44);
    std::vector<float> take_left;
    float frame[2];
    while (wav.read(reinterpret_cast<char*>(frame), sizeof frame)) take_left.push_back(frame[0]);
    // The take began at another moment than the parec recording, so it needs a lag of its own.
    const auto take_lag = align(take_left, full);
    ASSERT_TRUE(take_lag);
    double take_energy = 0.0, ref_energy = 0.0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        take_energy += double(take_left[*take_lag + i]) * take_left[*take_lag + i];
        ref_energy += double(full[i]) * full[i];
    }
    // Both sums cover the same number of frames, so dividing by it would not change the difference
    // in dB.
    EXPECT_NEAR(db(std::sqrt(take_energy)), db(std::sqrt(ref_energy)), 1.0);
}

}  // namespace
}  // namespace tv::audio::testing
