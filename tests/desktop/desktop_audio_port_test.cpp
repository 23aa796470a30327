/*
 * Checks the conversions between app and audio types for a port in which the looper needs no
 * carrying. Settings and tuner readings are converted by value, while session_shared passes on the
 * looper block and the live flags that the app already holds, so both sides see one state. The
 * last test asks a session handle built on null for its answers.
 */
#include "desktop/desktop_audio_port.hpp"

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
    const auto shown = shown_tuner_reading(e);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->note, "E");
    EXPECT_EQ(shown->octave, 2);
    EXPECT_FLOAT_EQ(shown->cents, 3.0f);
    // One field is spoiled at a time, starting from a reading that passed, so each empty result
    // has a single cause.
    e.cents = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(shown_tuner_reading(e));
    e.cents = 0.0f;
    e.frequency = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(shown_tuner_reading(e));
    EXPECT_FALSE(shown_tuner_reading(std::nullopt));
}

// The session's looper reads the app's own control block: a block of its own would take
// no command and report nothing, with nobody to carry them across.
TEST(DesktopAudioPort, TheSessionSharesTheAppsLiveFlagsAndLooperBlock) {
    const app::LiveControls controls;
    const audio::SessionShared shared = session_shared(controls);
    EXPECT_EQ(shared.looper_control, controls.looper);
    EXPECT_EQ(shared.bypass, controls.bypass);
    EXPECT_EQ(shared.riff_playing, controls.riff_playing);
    EXPECT_EQ(shared.riff_index, controls.riff_index);
}

TEST(DesktopAudioPort, ASessionHandleWithoutAudioAnswersAsIdle) {
    DesktopSession session(nullptr);
    EXPECT_FALSE(session.recording());
    EXPECT_EQ(session.actual_rate(), 0u);
    EXPECT_TRUE(session.input_unavailable());
    // Unavailable and in error are separate answers: without a session the input is missing, yet
    // no error is reported.
    EXPECT_FALSE(session.input_error());
    EXPECT_TRUE(std::holds_alternative<std::string>(session.toggle_take("/tmp")));
}

}  // namespace
}  // namespace tv::desktop
