/*
 * Checks the model of the running audio session: tap tempo, status texts, meters, and how a change
 * of audio settings is applied, kept or rolled back. An apply goes to a fake port, which records
 * the request and gives no result until the test calls answer; sync_session then takes the result
 * into the model. Tests therefore follow the order apply, answer, sync_session, and only then read
 * the texts. The clock is stepped by hand with time.advance, so pauses and fading messages cost no
 * real time.
 */
#include "app/state/session_model.hpp"

#include "app/actions/action_dispatcher.hpp"
#include "app/storage/settings_store.hpp"
#include "../app_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::app {
namespace {

namespace a = actions;
using namespace std::chrono_literals;

class SessionModelTest : public test::AppFixture {
protected:
    SessionModel& model() { return app->session; }
    void apply(std::vector<Action> batch) { apply_actions(*app, batch); }
    // Builds a session for the port to answer with or for install_session. Rate, frames and device
    // are what the device gave, which may differ from what was requested. Ownership moves to the
    // receiver, so tests reach the fake again through model().session.
    static std::unique_ptr<test::FakeSession> session_at(std::uint32_t rate, std::uint32_t frames,
                                                         std::string device = "Test Output") {
        auto session = std::make_unique<test::FakeSession>();
        session->rate = rate;
        session->frames = frames;
        session->device = std::move(device);
        return session;
    }
};

// The tempo is 60 divided by the mean gap of the taps that count. In the last case the latest six
// taps span 1 + 1 + 1 + 0.5 + 0.5 = 4 s over five gaps, a mean of 0.8 s, which gives 75.
TEST_F(SessionModelTest, TapTempoSeries) {
    struct Case {
        const char* what;
        std::vector<double> gaps_s;  // before each tap
        // Only the result of the last tap is compared; nullopt means that the series gives no
        // tempo yet.
        std::optional<float> last;
    };
    // Results are limited to 40 to 260: a gap of 0.2 s would give 300 and one of 2 s would give
    // 30. Two taps 0.03 s apart give nothing, while a third at the same pace gives 60 / 0.03 =
    // 2000, cut to 260.
    const Case cases[] = {
        {"four taps half a second apart", {0, 0.5, 0.5, 0.5}, 120.0f},
        {"a pause over 2.2 s starts anew", {0, 0.5, 0.5, 0.5, 3.0}, std::nullopt},
        {"two taps 0.03 s apart are too close", {0, 0.03}, std::nullopt},
        {"a third tap 0.03 s later", {0, 0.03, 0.03}, 260.0f},
        {"0.2 s apart is limited", {0, 0.2}, 260.0f},
        {"slow taps are limited", {0, 2.0}, 40.0f},
        {"at most six taps count", {0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5}, 75.0f},
    };
    for (const Case& c : cases) {
        // A model of its own keeps the taps of one case out of the next, and the fixture's clock
        // makes the gaps exact.
        SessionModel fresh;
        fresh.clock = time.clock();
        std::optional<float> tempo;
        for (double gap : c.gaps_s) {
            time.advance(std::chrono::duration<double>(gap));
            tempo = tap_tempo(fresh);
        }
        EXPECT_EQ(tempo, c.last) << c.what;
    }
}

TEST_F(SessionModelTest, StartErrorsAndSummaryTexts) {
    EXPECT_EQ(start_error_text({AudioError::Kind::DeviceNotFound, "x"}), "Audio device unavailable: x");
    EXPECT_EQ(start_error_text({AudioError::Kind::StreamStart, "x"}), "Could not start audio: x");
    EXPECT_EQ(start_error_text({AudioError::Kind::Backend, "x"}), "Audio device error: x");

    refresh_texts(model());
    EXPECT_EQ(model().not_running_text, "Audio is not running. Choose a device, or try to open it again.");
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 0.0 ms buffer \u00b7 idle");

    auto& session = run_session(48000, 256);
    // The level is rounded to a whole number, -12.4 to -12. Until a delay has been measured, the
    // time shown is the buffer alone: 256 frames at 48000 Hz are 5.3 ms.
    session.meter_record->output_db = -12.4f;
    refresh_texts(model());
    EXPECT_EQ(model().not_running_text, std::nullopt);
    EXPECT_EQ(model().summary_text, "-12 dB out \u00b7 5.3 ms buffer \u00b7 live");
    session.meter_record->output_db = -0.3f;
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "0 dB out \u00b7 5.3 ms buffer \u00b7 live") << "no minus sign on a zero";
    // Once measured, the figure is the delay heard, and it moves only by a millisecond or more.
    session.delay = HeardDelay{600, 700, 256};
    // The three parts are added: 600 + 700 + 256 = 1556 frames, or 32.4 ms at 48000 Hz.
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "0 dB out \u00b7 32.4 ms buffer \u00b7 live");
    session.delay = HeardDelay{640, 700, 256};
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "0 dB out \u00b7 32.4 ms buffer \u00b7 live") << "40 frames is less than a millisecond";
    // The model takes every new measurement; only the text is held back, so that it does not
    // flicker with small changes.
    EXPECT_EQ(model().heard_delay, (HeardDelay{640, 700, 256}));
    // 300 + 400 + 256 = 956 frames are 19.9 ms, more than a millisecond from the figure shown, so
    // the text follows at once.
    session.delay = HeardDelay{300, 400, 256};
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "0 dB out \u00b7 19.9 ms buffer \u00b7 live");
    session.delay.reset();
    session.no_input = true;
    session.stream_error = "audio device reported: gone";
    stop_session(model());
    // The model now owns another session, so the reference taken above no longer names it and the
    // new fake is reached through model().session.
    install_session(model(), session_at(48000, 256), model().requested, app->status);
    static_cast<test::FakeSession&>(*model().session).no_input = true;
    // Set by hand because refresh_texts is called directly here; in ActivityTextsInPriorityOrder
    // it is sync_session that carries the lost input into this flag.
    model().input_unavailable = true;
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 5.3 ms buffer \u00b7 output only");
    // A playing riff outranks the missing input in the last part of the summary.
    model().controls.riff_playing->store(true);
    refresh_texts(model());
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 5.3 ms buffer \u00b7 demo riff");
}

// A delay that stands more than a block above the least this session was heard
// with, for longer than the session takes to give a raised delay back, is said
// in the status bar; one back within a block, or a new session, says nothing.
TEST_F(SessionModelTest, ADelayThatIsNotHeldIsSaid) {
    auto& session = run_session(48000, 256);
    // Refreshes once when the delay changes and again after the wait. Without the first refresh
    // the model would meet the new figure only at the end and could not tell how long it had
    // stood.
    const auto unheld = [&](HeardDelay delay, std::chrono::milliseconds after) {
        session.delay = delay;
        refresh_texts(model());
        time.advance(after);
        refresh_texts(model());
        return model().delay_unheld;
    };
    EXPECT_FALSE(unheld({600, 700, 256}, 10s)) << "the first figures are the least";
    // 850 is 250 frames above the least of 600, just inside the block of 256, so even ten seconds
    // of it are not reported.
    EXPECT_FALSE(unheld({850, 700, 256}, 10s)) << "within a block of the least";
    EXPECT_FALSE(unheld({1200, 700, 256}, 3s)) << "a raised delay is given back within the grace";
    // Dropping back ends the rise, so the next one is timed from its own start and does not
    // inherit these 3 s.
    EXPECT_FALSE(unheld({600, 700, 256}, 0s));
    // 600 frames above the least is more than a block, and 5 s outlasts the grace that 3 s did
    // not. The total of 1200 + 700 + 256 = 2156 frames is the 44.9 ms in the text.
    EXPECT_TRUE(unheld({1200, 700, 256}, 5s));
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 44.9 ms buffer (latency rising) \u00b7 live");
    EXPECT_TRUE(unheld({1300, 700, 256}, 1s)) << "still above";
    // The warning clears on the first refresh within a block, 700 against 600, with no wait like
    // the one before it appears.
    EXPECT_FALSE(unheld({700, 700, 256}, 0s)) << "back within a block";
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 34.5 ms buffer \u00b7 live");
    EXPECT_TRUE(unheld({1200, 700, 256}, 5s));
    // A new session (another buffer, say) starts from its own figures.
    install_session(model(), session_at(48000, 1024), model().requested, app->status);
    auto& larger = static_cast<test::FakeSession&>(*model().session);
    // These figures add up to 4524 frames against 1556 for the least of the old session. If that
    // least were carried over, 5 s would be enough to raise the warning.
    larger.delay = HeardDelay{1500, 2000, 1024};
    refresh_texts(model());
    time.advance(5s);
    refresh_texts(model());
    EXPECT_FALSE(model().delay_unheld);
}

TEST_F(SessionModelTest, MetersOfAnOlderGenerationReadAsSilence) {
    auto& session = run_session();
    session.meter_record->output_db = -6.0f;
    session.meter_record->clip = true;
    EXPECT_EQ(session_meters(model()).output_db, -6.0f);
    EXPECT_TRUE(session_meters(model()).clip);
    // Only the model's number changes; the record still holds -6 dB and the clip. Reading it as
    // silence keeps the levels of a replaced session off the meters.
    model().generation += 1;
    const MeterValues stale = session_meters(model());
    EXPECT_EQ(stale.output_db, -60.0f);
    EXPECT_EQ(stale.input_db, -60.0f);
    EXPECT_EQ(stale.peak_db, -60.0f);
    EXPECT_FALSE(stale.clip);
}

TEST_F(SessionModelTest, ADeviceThatGivesAnotherRateIsReportedAndKept) {
    apply({a::RestartAudio{}});
    ASSERT_EQ(port->applies.size(), 1u);
    EXPECT_EQ(port->applies[0].request.generation, 1u);
    // The answer matches the request in frames but not in rate. The session is still installed,
    // and the model takes over the real 44100 Hz.
    port->answer(session_at(44100, 256, "USB Interface"));
    sync_session(*app);
    // The apply's notice reads after the device's answer, which does not fade with it.
    EXPECT_EQ(current_status_message(app->status),
              "USB Interface gave 44100 Hz instead of 48000 Hz \u2014 Audio settings applied");
    // The notice for the finished apply joins the text but must not lower the kind from Alert.
    EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    ASSERT_NE(model().session, nullptr);
    EXPECT_EQ(model().actual_rate, 44100u);
    EXPECT_EQ(model().generation, 1u);
    EXPECT_EQ(port->tuner_rates, (std::vector<std::uint32_t>{48000, 44100}));  // construction, then the apply
    EXPECT_EQ(app->activity_text, "USB Interface gave 44100 Hz instead of 48000 Hz \u2014 Audio settings applied");

    // Installed without an apply, so the text stands without the settings notice. Rate and frames
    // both differ this time and both are named; above, only the rate was.
    install_session(model(), session_at(96000, 128, "Card"), model().requested, app->status);
    EXPECT_EQ(current_status_message(app->status), "Card gave 96000 Hz \u00b7 128 frames instead of 48000 Hz \u00b7 256 frames");
}

TEST_F(SessionModelTest, AFailedApplyRestoresThePreviousSessionAndChoice) {
    apply({a::RestartAudio{}});
    port->answer(session_at(48000, 256, "Old Card"));
    sync_session(*app);
    // Kept to show that the failed apply further down leaves the stored settings as they were.
    const std::string settings_before = read_file(root() / "settings.json");
    ASSERT_FALSE(settings_before.empty());

    apply({a::SelectOutputDevice{"New Card"}});
    ASSERT_EQ(port->applies.size(), 2u);
    EXPECT_EQ(model().session, nullptr);  // the worker holds it
    ASSERT_NE(port->applies[1].taken, nullptr);
    // The worker hands back the very session it was given, together with an error: the new device
    // failed and the old session can go on.
    port->answer(std::move(port->applies[1].taken), "no audio device matches `New Card`");
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status),
              "no audio device matches `New Card`. Previous audio settings restored.");
    EXPECT_EQ(app->status.kind(), StatusKind::Warning);
    ASSERT_NE(model().session, nullptr);
    EXPECT_EQ(model().running_device, "Old Card");
    // The page shows what really runs, and the session runs the previous choice.
    EXPECT_FALSE(model().requested.output.has_value());
    EXPECT_FALSE(model().running_audio.output.has_value());
    EXPECT_EQ(read_file(root() / "settings.json"), settings_before);

    // Without an earlier session a failure is the text alone.
    stop_session(model());
    // With no session running there is nothing to hand back, so the answer is an error with a null
    // session and the text promises no restore.
    apply({a::SelectOutputDevice{"New Card"}});
    port->answer(nullptr, "audio stream could not start: busy");
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "audio stream could not start: busy");
    EXPECT_EQ(model().session, nullptr);
    // The choice returns to the stored settings, so the device that failed does not stay selected.
    EXPECT_EQ(model().requested, app->settings.audio);
}

TEST_F(SessionModelTest, SettingsAreWrittenOnlyAfterAnApplyThatGaveTheRequest) {
    apply({a::SetBufferFrames{512}});
    // Nothing is stored while the result is open; a choice that turns out not to work would
    // otherwise come back at the next start.
    EXPECT_FALSE(std::filesystem::exists(root() / "settings.json"));
    apply({a::SetBufferFrames{1024}});  // while the first apply runs
    // One apply runs at a time. The choice of 1024 waits in the model until the first answer has
    // been taken in.
    EXPECT_EQ(port->applies.size(), 1u);
    port->answer(session_at(48000, 512));
    sync_session(*app);
    // The device did give 512, but the choice has moved on to 1024, so storing 512 would save a
    // setting that no longer holds.
    EXPECT_FALSE(std::filesystem::exists(root() / "settings.json"));
    ASSERT_EQ(port->applies.size(), 2u);  // the newer choice starts at once
    EXPECT_EQ(port->applies[1].request.config.buffer_frames, 1024u);
    port->answer(session_at(48000, 1024));
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "Audio settings applied");
    auto stored = load_settings();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->audio.buffer_frames, 1024u);
    EXPECT_EQ(app->activity_text, "Audio settings applied");
}

TEST_F(SessionModelTest, AWorkerThatCannotStartPutsTheChoiceBack) {
    run_session();
    // The port refuses the apply at once, so the failure shows without an answer or a
    // sync_session.
    port->spawn_failure = "Resource temporarily unavailable (os error 11)";
    apply({a::SetSampleRate{96000}});
    EXPECT_EQ(current_status_message(app->status),
              "Could not apply audio settings: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(model().requested.sample_rate, 48000u);
    // The session must still be in the model, or a worker that never ran would have silenced the
    // audio.
    EXPECT_NE(model().session, nullptr);
}

TEST_F(SessionModelTest, TakesDeviceListsAndOpenerReports) {
    auto& session = run_session();
    // Held apart from the session so that it can still be read after install_session has replaced
    // its owner.
    const auto first_log = session.log;
    // Three reports wait together, and each sync_session takes one, oldest first. Taking them all
    // at once would leave only the last text to be seen.
    session.reports.push_back(RecorderReport{RecorderReport::Saved{root() / "recordings" / "tessarvolind-take-7.wav"}});
    session.reports.push_back(RecorderReport{RecorderReport::Failed{"WAV write error: disk full"}});
    session.reports.push_back(RecorderReport{RecorderReport::Saved{""}});
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "Saved WAV take: tessarvolind-take-7.wav");
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "WAV write error: disk full");
    EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "Saved WAV take: tessarvolind-take.wav");
    // Frames the recorder fell behind on are said, not hidden behind a plain success.
    session.reports.push_back(RecorderReport{RecorderReport::Saved{root() / "recordings" / "tessarvolind-take-8.wav", 8928}});
    sync_session(*app);
    EXPECT_EQ(current_status_message(app->status), "Saved WAV take: tessarvolind-take-8.wav \u00b7 frames lost: 8928");
    // Lost frames change the text but not the kind, since the take itself was saved.
    EXPECT_EQ(app->status.kind(), StatusKind::Notice);

    port->devices = {{"A", "B"}, {"C"}};
    model().device_job.start(port, {});
    // The listing finishes in its own time, so the test keeps calling sync_session until the lists
    // have arrived.
    EXPECT_TRUE(test::eventually([&] {
        sync_session(*app);
        return model().device_lists == port->devices;
    }));

    port->devices_failure = "could not list audio devices: no backend";
    model().device_job.start(port, {});
    // Waits for the job to end rather than for new lists, because a failed listing brings none.
    EXPECT_TRUE(test::eventually([&] {
        sync_session(*app);
        return !model().device_job.pending();
    }));
    EXPECT_EQ(current_status_message(app->status), "could not list audio devices: no backend");
    EXPECT_EQ(model().device_lists, (AudioDeviceLists{{"A", "B"}, {"C"}}));  // the old lists stay

    // The audio layer's last recorded error is shown when a session is installed.
    auto next = session_at(48000, 256);
    next->last_error = "audio device reported: underrun storm";
    install_session(model(), std::move(next), model().requested, app->status);
    EXPECT_EQ(current_status_message(app->status), "audio device reported: underrun storm");
    EXPECT_TRUE(first_log->stopped);  // the replaced session was stopped
}

// Each step adds a state that outranks the earlier ones without clearing them: device, lost input,
// riff, take, bypass, status message. Every check thus shows the new text winning over all that
// still hold below it.
TEST_F(SessionModelTest, ActivityTextsInPriorityOrder) {
    auto& session = run_session(48000, 256);
    session.device = "Test Output";
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Test Output \u00b7 48000 Hz \u00b7 256 frames");

    session.no_input = true;  // the input is lost while the session runs
    sync_session(*app);
    EXPECT_TRUE(model().input_unavailable);
    EXPECT_EQ(model().summary_text, "-60 dB out \u00b7 5.3 ms buffer \u00b7 output only");
    EXPECT_EQ(app->activity_text, "Test Output \u00b7 48000 Hz \u00b7 output only (use Demo Riff)");

    model().controls.riff_playing->store(true);
    model().controls.riff_index->store(1);
    // The tempo is shown as a whole number, so 96.4 reads as 96 BPM.
    app->rig.active.master.tempo_bpm = 96.4f;
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Auditioning Rock Riff guitar riff \u00b7 Slot A \u00b7 96 BPM");
    model().controls.riff_index->store(9);  // out of range reads as the first riff
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Auditioning Clean Arp guitar riff \u00b7 Slot A \u00b7 96 BPM");

    session.taking = true;
    // 72000 frames at 48000 Hz are the 1.5 s in the text.
    session.frames_recorded = 72000;
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Recording stereo WAV \u00b7 1.5s");

    app->bypass = true;
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Bypassed \u2014 dry DI guitar monitor");

    app->status.post(StatusKind::Notice, "Saved Lead");
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Saved Lead");
    // Seven seconds outlast the notice, and the bypass text returns because bypass was never
    // switched off.
    time.advance(7s);
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Bypassed \u2014 dry DI guitar monitor");

    app->bypass = false;
    model().controls.riff_playing->store(false);
    // The fake is changed before stop_session, which takes it out of the model. With bypass, riff
    // and take all cleared, only the idle text is left.
    session.taking = false;
    stop_session(model());
    sync_session(*app);
    EXPECT_EQ(app->activity_text, "Audio idle");
}

}  // namespace
}  // namespace tv::app
