#include "host_fixture.hpp"
#include "x_parent.hpp"

#include <filesystem>
#include <thread>

namespace tv::vst3_host::test {
namespace {

// Layout points of the editor at 1180 x 760 (the parent sits at the screen's origin).
constexpr int bypass_x = 292, bypass_y = 105;               // the rack toolbar's Bypass
constexpr int knob_x = 498, knob_y = 205;                   // the noise gate's Threshold knob
constexpr int save_x = 253, save_y = 63;                    // the deck's Save

class PluginHostX11 : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(use_kit_display()) << "the host tests' Xvfb fixture is not running";
        parent.emplace(1180, 760);
        ASSERT_TRUE(parent->ok());
    }
    void TearDown() override {
        run("xdotool mouseup 1");
        views.clear();
        parent.reset();
        HostFixture::TearDown();
    }
    // Attaches to the parent and runs the host's loop until the child window is there and
    // the first frames (with the font bake) are drawn.
    Editor& open_attached() {
        Editor& editor = open_editor();
        EXPECT_EQ(editor.view->isPlatformTypeSupported(x11_type), vst3::kResultTrue);
        const auto window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent->window()));
        editor.attached = editor.view->attached(window, x11_type) == vst3::kResultOk;
        EXPECT_TRUE(editor.attached);
        EXPECT_TRUE(editor.frame.run_until([&] { return !parent->children().empty(); }, 10s)) << "no child window";
        EXPECT_TRUE(wait_until_idle(editor)) << "the editor never went idle";
        return editor;
    }
    // The editor's threads used no processor time for 400 ms and none of them waits for a
    // processor (on a loaded machine a thread with work may get none for a while): its first
    // frames are drawn and the fonts baked, so the next input reaches a frame of its own.
    // Bounded by 30 s scaled to the machine.
    static bool wait_until_idle(Editor& editor) {
        std::uint64_t last = cpu_ticks_of_threads("tessarvolind-ed");
        int still = 0;
        const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(30s);
        while (still < 2 && std::chrono::steady_clock::now() < deadline) {
            editor.frame.run_for(200ms);
            bool runnable = false;
            const std::uint64_t now = cpu_ticks_of_threads("tessarvolind-ed", &runnable);
            still = now == last && !runnable ? still + 1 : 0;
            last = now;
        }
        return still >= 2;
    }
    // One xdotool step, then the host's loop until the editor has drawn what it did: on a
    // loaded machine steps sent together would reach one frame, and a press, moves and a
    // release in one frame are a click.
    static bool step(Editor& editor, const std::string& command) {
        return run("xdotool " + command).has_value() && wait_until_idle(editor);
    }
    // Presses on the knob and moves up by each offset in turn, the button held.
    static bool drag_steps(Editor& editor, std::initializer_list<int> rises) {
        const std::string x = std::to_string(knob_x) + " ";
        bool ok = step(editor, "mousemove " + x + std::to_string(knob_y)) && step(editor, "mousedown 1");
        for (int rise : rises) ok = ok && step(editor, "mousemove " + x + std::to_string(knob_y - rise));
        return ok;
    }
    static bool logged_end(const Editor& editor, std::uint32_t id) {
        const auto entries = editor.log.entries_of(id);
        return !entries.empty() && entries.back().kind == 'e';
    }
    // The id of the first parameter a gesture began on.
    static std::optional<std::uint32_t> first_begun(const Editor& editor) {
        for (const auto& e : editor.log.entries())
            if (e.kind == 'b') return e.id;
        return std::nullopt;
    }

    std::optional<XParent> parent;
};

TEST_F(PluginHostX11, TheChildWindowTakesTheLayoutSize) {
    Editor& editor = open_attached();
    const auto children = parent->children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].width, 1180);
    EXPECT_EQ(children[0].height, 760);
    EXPECT_EQ(editor.frame.timer_intervals(), std::vector<vst3::TimerInterval>{16});
}

TEST_F(PluginHostX11, AClickOnBypassIsBeginPerformOneEnd) {
    Editor& editor = open_attached();
    ASSERT_TRUE(step(editor, "mousemove " + std::to_string(bypass_x) + " " + std::to_string(bypass_y)));
    ASSERT_TRUE(run("xdotool click 1"));
    ASSERT_TRUE(editor.frame.run_until([&] { return logged_end(editor, bypass_id); }, 5s)) << editor.log.text_of(bypass_id);
    const auto entries = editor.log.entries_of(bypass_id);
    ASSERT_EQ(entries.size(), 3u) << editor.log.text_of(bypass_id);
    EXPECT_EQ(entries[0].kind, 'b');
    EXPECT_EQ(entries[1].kind, 'p');
    EXPECT_EQ(entries[1].value, 1.0);
    EXPECT_EQ(entries[2].kind, 'e');
}

TEST_F(PluginHostX11, AKnobDragIsOneBeginAndOneEnd) {
    Editor& editor = open_attached();
    ASSERT_TRUE(drag_steps(editor, {0, 10, 25, 40}));
    ASSERT_TRUE(step(editor, "mouseup 1"));
    ASSERT_TRUE(editor.frame.run_until([&] { return first_begun(editor) && logged_end(editor, *first_begun(editor)); }, 5s))
        << (first_begun(editor) ? editor.log.text_of(*first_begun(editor)) : "nothing began");
    const std::uint32_t id = *first_begun(editor);
    const auto entries = editor.log.entries_of(id);
    std::size_t begins = 0, performs = 0, ends = 0;
    for (const auto& e : entries) {
        begins += e.kind == 'b';
        performs += e.kind == 'p';
        ends += e.kind == 'e';
    }
    EXPECT_EQ(begins, 1u) << editor.log.text_of(id);
    EXPECT_EQ(ends, 1u) << editor.log.text_of(id);
    EXPECT_GE(performs, 2u) << editor.log.text_of(id);
    EXPECT_EQ(entries.front().kind, 'b');
    EXPECT_EQ(entries.back().kind, 'e');
}

TEST_F(PluginHostX11, RemovedDuringADragEndsTheGesture) {
    Editor& editor = open_attached();
    ASSERT_TRUE(drag_steps(editor, {0, 10, 30}));
    ASSERT_TRUE(editor.frame.run_until([&] { return first_begun(editor).has_value(); }, 5s)) << "the drag began nothing";
    const std::uint32_t id = *first_begun(editor);
    ASSERT_FALSE(logged_end(editor, id)) << "the gesture ended while the button is down";

    ASSERT_EQ(editor.view->removed(), vst3::kResultOk);
    editor.attached = false;
    EXPECT_TRUE(logged_end(editor, id)) << editor.log.text_of(id);
    EXPECT_TRUE(parent->children().empty()) << "the child window stays after removed()";
    run("xdotool mouseup 1");
    editor.frame.run_for(100ms);
    std::size_t ends = 0;
    for (const auto& e : editor.log.entries_of(id)) ends += e.kind == 'e';
    EXPECT_EQ(ends, 1u) << editor.log.text_of(id);
}

TEST_F(PluginHostX11, ANameTypedInTheSavePanelSavesTheRig) {
    Editor& editor = open_attached();
    ASSERT_TRUE(step(editor, "mousemove " + std::to_string(save_x) + " " + std::to_string(save_y)));
    ASSERT_TRUE(step(editor, "click 1"));
    // The panel opens with its name field focused; the typed name replaces what it holds.
    ASSERT_TRUE(step(editor, "key ctrl+a"));
    ASSERT_TRUE(step(editor, "type --delay 40 'Night Drive'"));
    ASSERT_TRUE(run("xdotool key Return"));
    const std::filesystem::path presets = root() / "presets";
    const auto saved = [&] {
        for (const std::string& name : entries(presets))
            if (name.find("Night Drive") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(editor.frame.run_until(saved, 5s)) << "presets: " << testing::PrintToString(entries(presets));
}

}  // namespace
}  // namespace tv::vst3_host::test
