// Live sessions on the per-run PulseAudio daemon's null sinks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/audio_settings_worker.hpp"
#include "output_worker_support.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/temp_dir.hpp"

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
    EXPECT_GT(recorded_rms("nullsink.monitor", dir), 1e-3);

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
    EXPECT_GT(recorded_rms("othersink.monitor", dir), 1e-3);
    EXPECT_LT(recorded_rms("nullsink.monitor", dir), 1e-5);
}

}  // namespace
}  // namespace tv::audio::testing
