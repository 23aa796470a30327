/*
 * Drives the application state through whole frames against a scripted toolkit, a fake audio port
 * and a stepped clock, and checks what reaches the views, the title, the status line and the audio
 * session. A test prepares settings, rigs or port failures before create(), because start-up reads
 * the stored files and opens audio. After that, frame() runs the logic pass once and the interface
 * pass until one is kept, while ScriptedShell hands out queued passes and records what it was
 * shown. Actions take effect after the drawing of their pass, so several tests run a second frame
 * to see the result.
 */
#include "app/state/app_frames.hpp"

#include "app/storage/rig_library.hpp"
#include "app/storage/settings_store.hpp"

#include "../app_fixture.hpp"
#include "../recording_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tv::app {
namespace {

namespace a = actions;

// The count is atomic, so a request from another thread does not race with the test reading it.
struct CountingRedraw : RedrawTarget {
    std::atomic<int> requests{0};
    void request_redraw() override { requests += 1; }
};

// A toolkit whose window input, passes and answers the test scripts, and which
// records every command it was given.
struct ScriptedShell : AppToolkit {
    struct Pass {
        std::vector<Action> queue;
        bool discard = false;
        std::function<void(UiState&)> edit;  // what the views change in their copy
    };
    std::deque<Pass> passes;  // an unscripted pass queues nothing and is kept
    void next(std::vector<Action> queue) { passes.push_back(Pass{std::move(queue), false, {}}); }
    // Stays as the test sets it: cancel_close only counts, so a test must clear this flag itself
    // or the next frame sees another close request.
    bool closing = false;
    std::optional<std::string> language;

    std::vector<std::string> calls;  // start-up and theme calls in order
    std::vector<std::string> titles;
    int cancels = 0;
    int closes = 0;
    int update_dialogs = 0;
    // Taken from the pass drawn last. An unscripted pass sets it back to false, which is what ends
    // the loop in frame().
    bool discarding = false;
    // The seen_ lists gain one entry per drawn pass, discarded ones included, so back() is the
    // latest drawing and not necessarily a kept one.
    std::vector<std::string> seen_rig_names;
    std::vector<std::optional<std::string>> seen_not_running;
    std::vector<std::optional<std::string>> seen_status;
    std::shared_ptr<CountingRedraw> redraw = std::make_shared<CountingRedraw>();
    std::function<void(const AppView&)> look;  // sees every pass's view

    void clear_interface_data() override { calls.push_back("clear"); }
    void init_ui_language() override { calls.push_back("language"); }
    std::optional<std::string> active_language() const override { return language; }
    void apply_app_theme(const ThemePrefs&) override { calls.push_back("app theme"); }
    void apply_theme_prefs(const ThemePrefs&) override { calls.push_back("theme"); }
    bool close_requested() const override { return closing; }
    void cancel_close() override { cancels += 1; }
    void close() override { closes += 1; }
    void set_title(const std::string& title) override { titles.push_back(title); }
    bool will_discard_pass() const override { return discarding; }
    std::shared_ptr<RedrawTarget> redraw_target() override { return redraw; }
    // Records the view before the pass edits its UiState or queues actions, so the seen_ lists
    // hold what was drawn and not what the pass brings about.
    FrameActions draw_shell(const AppView& view, UiState& ui) override {
        seen_rig_names.push_back(view.rig.name);
        seen_not_running.push_back(view.audio.not_running_text);
        seen_status.push_back(view.status.text);
        if (look) look(view);
        FrameActions frame;
        Pass pass;
        // A scripted pass is used up by one drawing. The repeat of a discarded pass therefore
        // needs its own entry, or it queues nothing.
        if (!passes.empty()) {
            pass = std::move(passes.front());
            passes.pop_front();
        }
        if (pass.edit) pass.edit(ui);
        for (Action& action : pass.queue) queue_action(frame, std::move(action));
        discarding = pass.discard;
        return frame;
    }
    // Counts one call for a kept pass and none for a discarded one, which the test of the
    // discarded pass relies on. Product and version are fixed here, so a change of either in the
    // program has to be made here as well.
    void show_update_dialog(std::string_view product, std::string_view version) override {
        EXPECT_EQ(product, "tessarvolind");
        EXPECT_EQ(version, "0.1.14");
        update_dialogs += 1;
    }
};

class AppFrames : public test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        port = std::make_shared<test::FakeAudioPort>();
    }
    // The state goes first: dropping it can still finish a settings write, which needs the
    // temporary data root in place.
    void TearDown() override {
        app.reset();
        TempDataHome::TearDown();
    }

    // Reads `port` at the time of the call, so a test that wants another port or a start failure
    // must set it up beforehand. Settings and rig files must be on disk by then too.
    void create(SettingsWriteStep write = {}) {
        app = create_app_state(shell, AppDependencies{port, std::make_shared<test::ScriptedDialogs>(), {},
                                                      time.clock(), std::move(write)});
    }
    // One frame: the logic pass, then the interface passes until one is kept.
    void frame() {
        app_logic(*app, shell);
        // Repeats only the interface pass, as the toolkit does when it discards one; the logic
        // pass runs once per frame. Tests that look at the state between two passes call app_logic
        // and app_ui themselves.
        do app_ui(*app, shell);
        while (shell.discarding);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
    // failure recorded.
    void store_settings(const StoredSettings& settings) { ASSERT_TRUE(save_settings(settings).has_value()); }

    test::SteppedClock time;
    std::shared_ptr<test::FakeAudioPort> port;
    ScriptedShell shell;
    std::unique_ptr<AppState> app;
};

TEST_F(AppFrames, StartUpRunsTheToolkitStepsAndTheAudioSessionWithTheRestoredRig) {
    StoredSettings stored;
    stored.audio.sample_rate = 96000;
    stored.audio.buffer_frames = 128;
    stored.last_preset = StoredVoice{"Lead", "user"};
    store_settings(stored);
    test::RecordingSink ignored;
    engine::RackState lead = engine::RackState::make_default();
    // Serves as a marker: the level goes through the saved rig file and must turn up in the start
    // request, which shows that the rig is restored before audio starts.
    lead.master.level_db = -9.0f;
    ASSERT_TRUE(save_user_rig("Lead", lead, ignored).has_value());

    create();
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"clear", "language", "app theme"}));
    EXPECT_EQ(app->rig.rig_name, "Lead");
    EXPECT_EQ(app->rig.kind, RigKind::User);
    ASSERT_EQ(port->starts.size(), 1u);
    EXPECT_EQ(port->starts[0].config.sample_rate, 96000u);
    EXPECT_EQ(port->starts[0].config.buffer_frames, 128u);
    EXPECT_EQ(port->starts[0].rack.master.level_db, -9.0f);
    // The first successful start makes generation 1; the tests with a failed start expect it to
    // remain 0.
    EXPECT_EQ(port->starts[0].generation, 1u);
    EXPECT_EQ(app->session.generation, 1u);
    EXPECT_TRUE(app->session.session);
    EXPECT_TRUE(app->session.apply_enabled);
    // Before the first frame the tuner has the requested rate, not the 48000 Hz the session
    // reports.
    EXPECT_EQ(port->tuner_rates.back(), 96000u);
    // The fake session reports 48000 Hz and 256 frames, which differ from the request.
    EXPECT_EQ(current_status_message(app->status), "Test Output gave 48000 Hz \u00b7 256 frames instead of "
                                                   "96000 Hz \u00b7 128 frames");
    EXPECT_EQ(app->activity_text, current_status_message(app->status));
}

TEST_F(AppFrames, AnUnparsableSettingsFileIsMovedAsideWithItsAlert) {
    // The object is never closed, so parsing fails. The same bytes must then be found in the
    // rejected file, so the user loses nothing.
    write_file(settings_path(), "{\"schemaVersion\": 1,");
    create();
    EXPECT_TRUE(std::filesystem::exists(rejected_settings_path()));
    EXPECT_EQ(read_file(rejected_settings_path()), "{\"schemaVersion\": 1,");
    EXPECT_FALSE(std::filesystem::exists(settings_path()));
    const auto alert = current_status_message(app->status);
    ASSERT_TRUE(alert);
    // rfind with position 0 is a prefix test. The reason between this prefix and the closing part
    // is left unchecked, so its wording may change freely.
    EXPECT_EQ(alert->rfind("Settings unreadable: ", 0), 0u) << *alert;
    EXPECT_NE(alert->find("; the old file is kept as settings.rejected.json"), std::string::npos) << *alert;
    EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    EXPECT_EQ(app->settings, StoredSettings{});
    // With the file rejected, the session is requested with the defaults, 48000 Hz and 256 frames.
    EXPECT_EQ(port->starts.at(0).config.sample_rate, 48000u);
    EXPECT_EQ(port->starts.at(0).config.buffer_frames, 256u);
    frame();
    EXPECT_EQ(shell.seen_status.back(), alert);  // an Alert outlives the frames
}

TEST_F(AppFrames, AVanishedLastRigKeepsTheDefaultRig) {
    StoredSettings stored;
    // No rig of this name is saved in the fresh data root, so the restore fails and start-up must
    // fall back to the factory rig without marking it as edited.
    stored.last_preset = StoredVoice{"Gone", "user"};
    store_settings(stored);
    create();
    EXPECT_EQ(app->rig.rig_name, "Crystal Studio Clean");
    EXPECT_EQ(app->rig.kind, RigKind::Factory);
    EXPECT_FALSE(app->rig.has_unsaved_edits());
    frame();
    EXPECT_EQ(shell.titles, std::vector<std::string>{"Crystal Studio Clean \u2014 Tessarvolind"});
}

TEST_F(AppFrames, WithoutAudioTheProgramRunsAndSaysWhy) {
    port->start_failure = AudioError{AudioError::Kind::DeviceNotFound, "no audio device matches `USB`"};
    create();
    EXPECT_FALSE(app->session.session);
    EXPECT_EQ(app->session.generation, 0u);
    EXPECT_EQ(current_status_message(app->status), "Audio device unavailable: no audio device matches `USB`");
    EXPECT_EQ(app->status.kind(), StatusKind::Warning);
    frame();
    // Two texts are at work: the audio area says what the user can do, while the status line
    // carries the port's own reason.
    EXPECT_EQ(shell.seen_not_running.back(), "Audio is not running. Choose a device, or try to open it again.");
    EXPECT_EQ(shell.seen_status.back(), "Audio device unavailable: no audio device matches `USB`");
    EXPECT_EQ(app->activity_text, "Audio device unavailable: no audio device matches `USB`");
}

// A port of a real sound system, whose devices open only when the test lets them: the
// window's first frames are drawn meanwhile.
struct HeldPort : test::FakeAudioPort {
    // Guards `released`, which the test sets on its thread while start_session waits for it on
    // another.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Shared with the session, so it can be read whatever becomes of the session. It is written on
    // the starting thread; the test reads it only once start_job is no longer pending.
    std::shared_ptr<test::SessionLog> log;  // the started session's

    bool starts_in_background() const override { return true; }
    void release() {
        std::lock_guard g(m);
        released = true;
        cv.notify_all();
    }
    tv::Result<std::unique_ptr<LiveSession>, AudioError> start_session(const SessionRequest& request) override {
        {
            // The wait is bounded: a test that never releases the port goes on after 20 seconds,
            // scaled for sanitizers, instead of hanging. The inner scope drops the lock before the
            // session is made.
            std::unique_lock g(m);
            cv.wait_for(g, tv::test::sanitizer_scaled(std::chrono::seconds(20)), [&] { return released; });
        }
        auto started = FakeAudioPort::start_session(request);
        // The cast holds because FakeAudioPort makes FakeSession objects; a failed start leaves
        // `log` null.
        if (started) log = static_cast<test::FakeSession&>(**started).log;
        return started;
    }
};

// The start-up does not wait for the devices: frames are drawn while they open, an edit
// and a change of the audio settings made meanwhile reach the session once it runs, and
// a failed start says why in a later frame.
TEST_F(AppFrames, AudioThatStartsInTheBackgroundArrivesInALaterFrame) {
    // Both outcomes share the steps up to the release, so the edit and the changed settings are
    // made while the start is pending in either case.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "starting");
        auto held = std::make_shared<HeldPort>();
        if (fails) held->start_failure = AudioError{AudioError::Kind::StreamStart, "the device is busy"};
        port = held;
        create();
        EXPECT_FALSE(app->session.session);
        frame();
        frame();
        EXPECT_FALSE(app->session.session);
        EXPECT_EQ(shell.seen_not_running.back(), std::nullopt) << "not running while it starts";

        app->rig.active.master.level_db = -12.0f;
        // The pending start was requested with 48000 Hz. Applying 44100 now must not open a second
        // session beside it; the change has to wait and then go out as a single apply.
        app->session.requested.sample_rate = 44100;
        apply_audio_settings_from_model(*app);
        EXPECT_TRUE(held->applies.empty()) << "a second session while the first starts";

        held->release();
        // The outcome is taken over by frames, so the condition draws one on each try instead of
        // only waiting.
        ASSERT_TRUE(test::eventually([&] {
            frame();
            return !app->session.start_job.pending();
        }));
        // The start may end in the frame's closing sync, after the shell was drawn: the
        // next frame shows what it left.
        frame();
        ASSERT_EQ(held->starts.size(), 1u);
        // The start keeps the rate it was requested with; the 44100 Hz chosen meanwhile appear
        // only in the apply below, and that apply is expected after a failed start too.
        EXPECT_EQ(held->starts[0].config.sample_rate, 48000u);
        // The changed settings follow at once, as an apply.
        ASSERT_EQ(held->applies.size(), 1u);
        EXPECT_EQ(held->applies[0].request.config.sample_rate, 44100u);
        if (fails) {
            EXPECT_EQ(app->session.generation, 0u);
            ASSERT_TRUE(shell.seen_status.back());
            EXPECT_EQ(shell.seen_status.back()->rfind("Could not start audio: the device is busy", 0), 0u)
                << *shell.seen_status.back();
        } else {
            EXPECT_EQ(app->session.generation, 1u);
            ASSERT_TRUE(held->log);
            ASSERT_FALSE(held->log->posted_racks.empty());
            // The start request was made before the level was changed, so -12 dB can reach the
            // session only as a rack posted after it runs.
            EXPECT_EQ(held->log->posted_racks.back().master.level_db, -12.0f);
        }
        // The device lists come from a thread of their own too.
        EXPECT_TRUE(test::eventually([&] {
            frame();
            return app->session.device_lists == held->devices;
        }));
        // Ends this round's state before the next round makes a new port and state. The shell is
        // kept, so its lists still hold the first round's entries and only back() is meaningful.
        app.reset();
    }
}

// Settings naming an absent input: the output runs, and the status line says why no
// guitar is heard.
TEST_F(AppFrames, AMissingInputRunsTheOutputAndSaysWhy) {
    // Fails the input alone: unlike start_failure, it still yields a session, and the message
    // becomes a warning beside running audio.
    port->input_failure = AudioError{AudioError::Kind::DeviceNotFound, "no_such_input"};
    create();
    ASSERT_TRUE(app->session.session);
    EXPECT_TRUE(app->session.input_unavailable);
    const std::string why = "Input unavailable: no_such_input \u00b7 output only (use Demo Riff)";
    EXPECT_EQ(current_status_message(app->status), why);
    EXPECT_EQ(app->status.kind(), StatusKind::Warning);
    frame();
    EXPECT_EQ(shell.seen_status.back(), why);
    EXPECT_NE(app->session.summary_text.find("output only"), std::string::npos) << app->session.summary_text;
}

TEST_F(AppFrames, ACloseWithUnsavedEditsIsCancelledAndAsksThenQuitDiscardingClosesInThatFrame) {
    create();
    frame();
    EXPECT_EQ(shell.closes, 0);

    // A clean rig closes without asking: the toolkit's close goes ahead.
    shell.closing = true;
    frame();
    EXPECT_EQ(shell.cancels, 0);
    shell.closing = false;

    // The edit is applied at the end of this frame, so the close request of the next one meets a
    // rig with unsaved edits.
    shell.next({a::SetMasterLevel{-12.0f}});
    frame();
    ASSERT_TRUE(app->rig.has_unsaved_edits());

    shell.closing = true;
    frame();
    shell.closing = false;
    // The toolkit's close is cancelled and a question is left pending; close() itself must not be
    // called until the user answers.
    EXPECT_EQ(shell.cancels, 1);
    ASSERT_TRUE(app->ui.pending);
    // std::get throws if another kind of question is pending, which fails the test as well.
    EXPECT_FALSE(std::get<pending::QuitUnsaved>(*app->ui.pending).can_save);  // a factory rig
    EXPECT_EQ(shell.closes, 0);

    // The question stays while frames go by; a repeated close request does not stack.
    shell.closing = true;
    frame();
    shell.closing = false;
    EXPECT_EQ(shell.cancels, 2);
    EXPECT_TRUE(app->ui.pending);

    shell.next({a::QuitDiscarding{}});
    // One logic pass and one interface pass, without the loop of frame(): close() must come in the
    // very pass that queued the answer.
    app_logic(*app, shell);
    app_ui(*app, shell);
    EXPECT_EQ(shell.closes, 1);
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_FALSE(app->ui.pending);
}

TEST_F(AppFrames, ADiscardedPassRunAgainAppliesAClickOnce) {
    create();
    // Start-up may have asked for redraws already, so the checks below count from here.
    const int redraws = shell.redraw->requests;
    // The first pass is thrown away after the views queued the click and typed a name;
    // the repeated pass sees the typed text and queues the same click again.
    std::string seen_in_repeat;
    // Two scripted passes make up one frame. The first is discarded after typing "Le"; the second
    // must start from that text and append "ad", which gives "Lead".
    shell.passes.push_back({{a::ToggleBypass{}}, true, [](UiState& ui) { ui.rig_name_text = "Le"; }});
    shell.passes.push_back({{a::ToggleBypass{}, a::ShowTuner{true}}, false, [&](UiState& ui) {
                                seen_in_repeat = ui.rig_name_text;
                                ui.rig_name_text += "ad";
                            }});
    app_logic(*app, shell);
    app_ui(*app, shell);
    EXPECT_FALSE(app->bypass);       // nothing applied while the pass is discarded
    // The open frame outlives the discarded pass, and with it the typed text. It is closed only
    // when a pass is kept, so the repeat does not begin from a fresh copy.
    EXPECT_TRUE(app->frame.valid);
    EXPECT_EQ(shell.update_dialogs, 0);
    app_ui(*app, shell);
    EXPECT_EQ(seen_in_repeat, "Le");
    EXPECT_TRUE(app->bypass);
    // The flag in the model and the atomic one in the session controls must agree, or the display
    // and the sound would differ.
    EXPECT_TRUE(app->session.controls.bypass->load());
    EXPECT_TRUE(app->ui.tuner_open);
    EXPECT_EQ(app->ui.rig_name_text, "Lead");
    EXPECT_FALSE(app->frame.valid);
    EXPECT_EQ(shell.update_dialogs, 1);
    // Two actions were applied in the kept pass, yet they ask for one redraw together.
    EXPECT_EQ(shell.redraw->requests, redraws + 1);

    // The next frame starts afresh: the same click toggles back, a frame without actions
    // asks for no redraw.
    shell.next({a::ToggleBypass{}});
    frame();
    EXPECT_FALSE(app->bypass);
    frame();
    // Of the two frames above, the one with the click adds a request and the empty one adds none.
    EXPECT_EQ(shell.redraw->requests, redraws + 2);
    // One call for each kept pass: the repeated pass and the two frames after it.
    EXPECT_EQ(shell.update_dialogs, 3);
}

TEST_F(AppFrames, TheTitleMarksUnsavedEditsAndIsSentOnlyWhenItChanges) {
    test::RecordingSink ignored;
    ASSERT_TRUE(save_user_rig("Lead", engine::RackState::make_default(), ignored).has_value());
    StoredSettings stored;
    stored.last_preset = StoredVoice{"Lead", "user"};
    store_settings(stored);
    create();
    frame();
    frame();
    EXPECT_EQ(shell.titles, std::vector<std::string>{"Lead \u2014 Tessarvolind"});

    shell.next({a::SetMasterLevel{-4.0f}});
    frame();  // the edit lands after this frame's logic pass
    frame();
    EXPECT_EQ(shell.titles.back(), "\u2022 Lead \u2014 Tessarvolind");

    shell.next({a::SaveRig{}});
    frame();
    frame();
    // Six frames yield three titles: the first, the one marked as edited and the one after saving.
    // A title sent again without a change would add an entry.
    EXPECT_EQ(shell.titles, (std::vector<std::string>{"Lead \u2014 Tessarvolind", "\u2022 Lead \u2014 Tessarvolind",
                                                      "Lead \u2014 Tessarvolind"}));
    EXPECT_EQ(load_settings()->last_preset, (StoredVoice{"Lead", "user"}));
}

TEST_F(AppFrames, TheLogicPassFeedsTheTunerAtTheRunningRate) {
    create();
    auto& running = static_cast<test::FakeSession&>(*app->session.session);
    running.tap = {0.25f, -0.5f, 0.75f};
    frame();
    // Samples from the session's tap must arrive at the tuner unchanged and in order.
    EXPECT_EQ(port->tuner_samples, (std::vector<float>{0.25f, -0.5f, 0.75f}));
    EXPECT_EQ(port->tuner_rates.back(), 48000u);
    frame();
    EXPECT_EQ(port->tuner_samples.size(), 3u);  // the list is emptied between frames

    // Without a session the requested rate counts, raised to 8000.
    stop_session(app->session);
    app->session.requested.sample_rate = 4000;
    frame();
    EXPECT_EQ(port->tuner_rates.back(), 8000u);
}

TEST_F(AppFrames, ChineseTextFollowsTheActiveLanguage) {
    struct Case {
        std::optional<std::string> language;
        bool chinese;
    };
    // Any region or script after "zh" counts as Chinese; another language, or none reported, does
    // not.
    for (const Case& c : std::vector<Case>{{"zh-CN", true}, {"zh-Hant", true}, {"ja", false}, {std::nullopt, false}}) {
        shell.language = c.language;
        EXPECT_EQ(uses_chinese_text(shell), c.chinese) << c.language.value_or("none");
    }
}

TEST_F(AppFrames, DroppingTheStateFinishesTheSettingsWriteBeforeAudioStops) {
    auto session_stopped_at_write = std::make_shared<std::vector<bool>>();
    // Filled in only after create(), when the session exists. The write step dereferences it, so
    // no settings write may happen during start-up in this test.
    std::shared_ptr<test::SessionLog> log;
    create([&, session_stopped_at_write](const StoredSettings& settings) {
        // Keeps the write busy while app.reset() runs. If audio were stopped without waiting for
        // the write, `stopped` would be likely to read true after the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        session_stopped_at_write->push_back(log->stopped);
        return save_settings(settings);
    });
    log = static_cast<test::FakeSession&>(*app->session.session).log;
    shell.next({a::SetAppearance{ThemePrefs{true, false, AppearanceMode::Light, ThemeAccent::Amber}}});
    frame();
    app.reset();
    EXPECT_TRUE(log->stopped);
    ASSERT_FALSE(session_stopped_at_write->empty());
    // Compares with a list of the same length holding only false: how many writes take place is
    // left open, but none may see a stopped session.
    EXPECT_EQ(*session_stopped_at_write, std::vector<bool>(session_stopped_at_write->size(), false));
    EXPECT_EQ(load_settings()->appearance.appearance, "light");
}

struct ViewFlags {
    bool can_undo = false;
    bool can_redo = false;
    bool operator==(const ViewFlags&) const = default;
};

TEST_F(AppFrames, TheViewOffersUndoAfterAnEditAndRedoAfterUndo) {
    create();
    ViewFlags seen;
    // Overwritten by every pass, so `seen` holds the flags of the frame drawn last.
    shell.look = [&](const AppView& view) { seen = {view.rig.can_undo, view.rig.can_redo}; };
    frame();
    EXPECT_EQ(seen, (ViewFlags{false, false}));
    shell.next({a::SetControl{0, 0.5f, engine::ModuleKind::Comp}});
    frame();  // the edit is applied after this frame's drawing
    frame();
    EXPECT_EQ(seen, (ViewFlags{true, false}));
    shell.next({a::Undo{}});
    frame();
    frame();
    EXPECT_EQ(seen, (ViewFlags{false, true}));
}

TEST_F(AppFrames, TheViewCarriesTheLooperTakeDemoTunerAndFolder) {
    create();
    // The test writes the shared controls directly, in place of the audio side that would report
    // these values.
    LooperControl& looper = *app->session.controls.looper;
    looper.state = static_cast<std::uint8_t>(LooperState::Overdubbing);
    looper.progress = 0.25f;
    looper.seconds = 4.5f;
    looper.layers = 2;
    app->session.controls.riff_playing->store(true);
    app->session.controls.riff_index->store(2);
    port->reading = TunerReading{.note = "E", .frequency = 82.0f, .octave = 2, .cents = -3.5f, .confidence = 0.9f};
    auto& session = static_cast<test::FakeSession&>(*app->session.session);
    session.taking = true;
    session.frames_recorded = 96000;  // 2 s at 48 kHz

    struct Seen {
        // Starts as true, so the later check for false shows that the view supplied the value and
        // not the initializer.
        bool hosted = true;
        std::uint8_t looper_state = 0;
        float progress = 0, seconds = 0;
        std::uint8_t layers = 0;
        bool demo = false;
        std::uint8_t riff = 0;
        std::optional<TunerReading> reading;
        float take_seconds = 0;
        bool take_recording = false;
        std::string folder;
        ThemePrefs theme;
    } seen;
    shell.look = [&](const AppView& v) {
        seen = {v.hosted,  v.looper.state, v.looper.progress, v.looper.seconds, v.looper.layers,
                v.demo.playing, v.demo.riff, v.tuner, v.take.seconds, v.take.recording,
                v.rig.folder_text, v.theme};
    };
    frame();
    EXPECT_FALSE(seen.hosted);
    // The number the view carries for Overdubbing, compared raw because the field is a plain byte.
    EXPECT_EQ(seen.looper_state, 3);
    EXPECT_EQ(seen.progress, 0.25f);
    EXPECT_EQ(seen.seconds, 4.5f);
    EXPECT_EQ(seen.layers, 2);
    EXPECT_TRUE(seen.demo);
    EXPECT_EQ(seen.riff, 2);
    EXPECT_EQ(seen.reading, port->reading);
    EXPECT_FLOAT_EQ(seen.take_seconds, 2.0f);
    EXPECT_TRUE(seen.take_recording);
    EXPECT_EQ(seen.folder, app->rig.rig_folder_text);
    EXPECT_FALSE(seen.folder.empty());
    EXPECT_EQ(seen.theme, app->theme);

    // Reported values out of range read as the first ones; no reading, no session.
    looper.state = 9;
    app->session.controls.riff_index->store(7);
    port->reading.reset();
    // Without a session the take has no source, so its length must read 0 and recording false,
    // although the fake had both set.
    app->session.session.reset();
    frame();
    EXPECT_EQ(seen.looper_state, 0);
    EXPECT_EQ(seen.riff, 0);
    EXPECT_FALSE(seen.reading);
    EXPECT_EQ(seen.take_seconds, 0.0f);
    EXPECT_FALSE(seen.take_recording);
}

// When the stream of a running session fails, the live figures go to their no-signal
// state instead of standing at the levels and the note they had when it stopped.
TEST_F(AppFrames, LiveFiguresOfAFailedSessionShowNoSignal) {
    create();
    // This reference stays usable after the failure below, since the test sets an error on the
    // session and does not destroy it.
    auto& session = static_cast<test::FakeSession&>(*app->session.session);
    session.meter_record->input_db = -12.0f;
    session.meter_record->output_db = -9.3f;
    session.meter_record->peak_db = -9.3f;
    session.meter_record->clip = true;
    port->reading = TunerReading{.note = "A", .frequency = 110.0f, .octave = 2, .cents = -3.0f, .confidence = 0.9f};
    std::optional<AppView> seen;
    std::string summary;
    shell.look = [&](const AppView& view) {
        seen.emplace(view);
        summary = view.audio.summary_text;
    };
    frame();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->meters.output_db, -9.3f);
    EXPECT_TRUE(seen->tuner);
    // The level is shown without decimals, so -9.3 becomes "-9". Only the first seven characters
    // are compared.
    EXPECT_EQ(summary.substr(0, 7), "-9 dB o");

    // The meter record keeps its old levels from here on. The view must therefore stop using them
    // because of the error, not because the figures changed.
    session.stream_error = "audio device reported: gone";
    // One frame is enough: the error has to be noticed before the drawing, so the same frame
    // already shows the no-signal figures.
    frame();
    ASSERT_TRUE(seen->audio.not_running_text);
    EXPECT_EQ(seen->meters.input_db, -60.0f);
    EXPECT_EQ(seen->meters.output_db, -60.0f);
    EXPECT_EQ(seen->meters.peak_db, -60.0f);
    EXPECT_FALSE(seen->meters.clip);
    EXPECT_FALSE(seen->tuner);
    // -60 dB is the value the meters show without a signal, and the summary must follow them; its
    // last four characters then read "idle".
    EXPECT_EQ(summary.substr(0, 10), "-60 dB out");
    EXPECT_EQ(summary.substr(summary.size() - 4), "idle");
}

}  // namespace
}  // namespace tv::app
