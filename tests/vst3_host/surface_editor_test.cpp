#include "host_fixture.hpp"

#include <atomic>
#include <thread>

namespace tv::vst3_host::test {
namespace {

using PluginHostSurface = HostFixture;

// Layout points of the editor at 1180 x 760.
constexpr float bypass_x = 292.0f, bypass_y = 105.0f;       // the rack toolbar's Bypass
constexpr float rig_menu_x = 258.0f, rig_menu_y = 22.0f;    // the menu bar's Rig
constexpr float import_x = 320.0f, import_y = 89.0f;        // its "Import preset…" row

TEST_F(PluginHostSurface, FirstIterationPresentsWithACursorThenTheStillEditorOnlyWaits) {
    Editor& editor = open_editor();
    SurfaceHost& surface = editor.surface;
    ASSERT_TRUE(attach_surface(editor));
    EXPECT_EQ(editor.frame.timer_intervals(), std::vector<vst3::TimerInterval>{16});
    ASSERT_TRUE(editor.frame.run_until([&] { return surface.frame_count() >= 1; }, 30s));
    // The cursor follows the present of the same iteration.
    EXPECT_TRUE(editor.frame.run_until([&] { return !surface.cursors().empty(); }, 1s)) << "the first frame names its cursor";
    std::uint32_t w = 0, h = 0;
    (void)surface.last_frame(w, h);
    EXPECT_EQ(w, 1180u);
    EXPECT_EQ(h, 760u);

    ASSERT_TRUE(settle(editor)) << "the editor never went idle";
    EXPECT_TRUE(surface.write_last_frame(picture("surface-settled")));
    surface.forget();
    editor.frame.run_for(600ms);
    // A loaded machine wakes the editor less often: its waits are counted until there are 20.
    EXPECT_TRUE(editor.frame.run_until([&] { return surface.waits().size() >= 20; }, 5s)) << surface.waits().size();
    EXPECT_EQ(surface.frame_count(), 0u) << "nothing changed, yet frames were presented";
    const auto waits = surface.waits();
    // An idle editor looks at the plug-in no more often than moving levels are drawn (33 ms).
    for (std::uint32_t ms : waits) {
        EXPECT_GE(ms, 1u);
        EXPECT_LE(ms, 33u);
    }
}

TEST_F(PluginHostSurface, SteadyInputPresentsAtLeastSixteenMillisecondsApart) {
    Editor& editor = open_editor();
    ASSERT_TRUE(attach_surface(editor));
    ASSERT_TRUE(settle(editor));
    editor.surface.forget();
    editor.surface.stream_moves(true);
    editor.frame.run_for(400ms);
    EXPECT_TRUE(editor.frame.run_until([&] { return editor.surface.frame_count() >= 5; }, 5s));
    editor.surface.stream_moves(false);
    const auto presents = editor.surface.presents();
    ASSERT_GE(presents.size(), 5u);
    // Frames start 16 ms apart; one present comes a little early or late as its frame draws
    // faster or slower than the one before, so the mean is what holds.
    EXPECT_GE((presents.back() - presents.front()) / (presents.size() - 1), 16ms);
}

TEST_F(PluginHostSurface, WhileTheHostRunsTheAudioTheEditorStaysLiveAndIdlesWhenItStops) {
    Editor& editor = open_editor();
    ASSERT_TRUE(attach_surface(editor));
    ASSERT_TRUE(settle(editor));
    ASSERT_TRUE(editor.instance->start_processing(256));
    editor.surface.forget();
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        while (playing.load()) {
            editor.instance->process_block();
            std::this_thread::sleep_for(5ms);
        }
    });
    const bool live = editor.frame.run_until([&] { return editor.surface.frame_count() >= 10; }, 5s);
    playing = false;
    audio.join();
    EXPECT_TRUE(live) << "the live screens and meters stood still: " << editor.surface.frame_count() << " frames";
    // The editor notices the stop within 250 ms; on a loaded machine it may still be drawing
    // the frames it owed, so a still 400 ms is waited for (bounded).
    EXPECT_TRUE(run_until_still(editor, 400ms, 5s)) << "the stopped host's editor still draws";
}

TEST_F(PluginHostSurface, TwoEditorsOnTwoThreadsDrawAndAnswerClicks) {
    Editor& first = open_editor();
    Editor& second = open_editor();
    // Each host thread runs its own editor's run loop, as two host windows would.
    const auto host = [](Editor& editor, bool& done) {
        done = attach_surface(editor) && settle(editor) && click_until_logged(editor, bypass_x, bypass_y, bypass_id);
    };
    bool first_done = false, second_done = false;
    std::thread a(host, std::ref(first), std::ref(first_done));
    std::thread b(host, std::ref(second), std::ref(second_done));
    a.join();
    b.join();
    for (Editor* editor : {&first, &second}) {
        EXPECT_GE(editor->surface.frame_count(), 1u);
        EXPECT_EQ(editor->log.text_of(bypass_id), "b p:1 e ");
    }
    EXPECT_TRUE(first_done);
    EXPECT_TRUE(second_done);
}

TEST_F(PluginHostSurface, WithADialogOpenTheUnloadLeavesNoThreadOrDialog) {
    {
        Editor& editor = open_editor();
        ASSERT_TRUE(attach_surface(editor));
        ASSERT_TRUE(settle(editor));
        editor.surface.click(rig_menu_x, rig_menu_y);
        ASSERT_TRUE(settle(editor));
        EXPECT_TRUE(editor.surface.write_last_frame(picture("surface-rig-menu")));
        editor.surface.click(import_x, import_y);
        const auto zenity_log = base() / "zenity.log";
        ASSERT_TRUE(editor.frame.run_until([&] { return std::filesystem::exists(zenity_log); }, 10s))
            << "Import preset... opened no dialog";
        EXPECT_EQ(live_children().size(), 1u);
        // The open dialog changes nothing on screen: the editor waits.
        ASSERT_TRUE(settle(editor));
        editor.surface.forget();
        editor.frame.run_for(300ms);
        EXPECT_EQ(editor.surface.frame_count(), 0u);
    }
    views.clear();  // removed(), the frame let go, the view and the instance released
    EXPECT_TRUE(module->unload()) << "ModuleExit";
    module.reset();
    EXPECT_TRUE(live_children().empty()) << "the dialog outlived the editor";
    EXPECT_TRUE(threads_back()) << thread_count() << " threads, " << threads_before << " before the load";
}

}  // namespace
}  // namespace tv::vst3_host::test
