/*
 * Checks the translation between the app's audio types and the audio layer's: stored settings
 * become a config, tuner readings become what the app shows, and looper state goes both ways. The
 * looper has a control block on each side, and one pump_looper call is expected to carry the
 * command and level down and the state, layers and progress up. The test therefore fills both
 * blocks first, pumps, and then reads both.
 */
#include "desktop/audio_port.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::desktop {
namespace {

TEST(DesktopAudioPort, RequestsCrossIntoTheAudioLayerUnchanged) {
    const app::StoredAudio stored{std::string("pulse_in"), std::string("pulse_out"), 44100, 512};
    const audio::AudioConfig config = audio_config(stored);
    EXPECT_EQ(config.input, stored.input);
    EXPECT_EQ(config.output, stored.output);
    EXPECT_EQ(config.sample_rate, 44100u);
    EXPECT_EQ(config.buffer_frames, 512u);
}

TEST(DesktopAudioPort, TunerReadingsWithoutFiniteCentsOrPitchReadAsNoNote) {
    audio::TunerReading e{"E", 82.4f, 2, 3.0f, 0.9f, 40};
    const auto shown = app_tuner_reading(e);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->note, "E");
    EXPECT_EQ(shown->octave, 2);
    EXPECT_FLOAT_EQ(shown->cents, 3.0f);
    e.cents = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(app_tuner_reading(e));
    // Cents are finite again here, so the infinite frequency alone has to turn the reading into no
    // note.
    e.cents = 0.0f;
    e.frequency = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(app_tuner_reading(e));
    EXPECT_FALSE(app_tuner_reading(std::nullopt));
}

TEST(DesktopAudioPort, TheLooperCommandCrossesOnceAndItsStateComesBack) {
    auto app_looper = std::make_shared<app::LooperControl>();
    auto audio_looper = std::make_shared<audio::LooperControl>();
    // The null first argument leaves the handle without an audio session; pump_looper has to work
    // on the two blocks alone.
    DesktopSession session(nullptr, app_looper, audio_looper);
    app_looper->command.store(app::LooperCommand::RecordOverdub);
    app_looper->level.store(0.5f);
    audio_looper->state.store(2);
    audio_looper->layers.store(3);
    audio_looper->progress.store(0.25f);
    session.pump_looper();
    EXPECT_EQ(audio_looper->command.load(), 1);
    EXPECT_FLOAT_EQ(audio_looper->level.load(), 0.5f);
    EXPECT_EQ(app_looper->command.load(), app::LooperCommand::None) << "taken once";
    EXPECT_EQ(app_looper->state.load(), app::LooperState::Playing);
    EXPECT_EQ(app_looper->layers.load(), 3);
    EXPECT_FLOAT_EQ(app_looper->progress.load(), 0.25f);
    // With this slot back at 0, a second pump would write 1 again if the app's command had not
    // been reset to None.
    audio_looper->command.store(0);  // the audio thread took it
    session.pump_looper();
    EXPECT_EQ(audio_looper->command.load(), 0) << "no command is sent twice";
    // Without a running session the handle answers as idle.
    EXPECT_FALSE(session.recording());
    EXPECT_EQ(session.actual_rate(), 0u);
    EXPECT_TRUE(session.input_unavailable());
    EXPECT_TRUE(std::holds_alternative<std::string>(session.toggle_take("/tmp")));
}

}  // namespace
}  // namespace tv::desktop
