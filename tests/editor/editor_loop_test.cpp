#include "editor/editor_loop.hpp"

#include "../app/temp_data_home.hpp"
#include "editor_fakes.hpp"
#include "kit/paint/painter.hpp"
#include "kit/ui.hpp"
#include "plugin/editor_session.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::editor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using plugin::FrameSurfaceEvent;
using test::FakeLink;

TEST(EditorLoopFit, TheParentCutsTheViewOnlyOnceLaidOut) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    struct Case {
        Size view, parent, fitted;
    };
    const Case cases[] = {
        {{1180, 760}, {469, 1}, {1180, 760}},   // a container before its first layout
        {{1180, 760}, {0, 0}, {1180, 760}},
        {{1180, 760}, {1, 900}, {1180, 760}},
        {{1180, 760}, {800, 600}, {800, 600}},  // laid out smaller: cut to it
        {{1180, 760}, {1300, 900}, {1180, 760}},
        {{0, 0}, {800, 600}, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_parent(c.view, c.parent), c.fitted) << c.parent.first << " x " << c.parent.second;
    }
}

TEST(EditorLoopWait, PacesFramesAndCapsIdleWaits) {
    EXPECT_EQ(loop_wait(true, 4ms, std::nullopt), 12ms);
    EXPECT_EQ(loop_wait(true, 20ms, std::nullopt), 0ms);
    EXPECT_EQ(loop_wait(true, 4ms, 0ns), 12ms) << "a redraw at once still waits out the frame";
    EXPECT_EQ(loop_wait(true, 4ms, 20ms), 20ms);
    EXPECT_EQ(loop_wait(false, 0ms, std::nullopt), 33ms) << "idle: as often as moving levels are drawn";
    EXPECT_EQ(loop_wait(false, 0ms, 3ms), 3ms);
    EXPECT_EQ(loop_wait(false, 0ms, 300ms), 33ms);
    EXPECT_EQ(loop_wait(true, 4ms, 300ms), 33ms);
    // A hidden window draws nothing, whatever frame was due.
    EXPECT_EQ(loop_wait(false, 0ms, std::nullopt, true), 100ms);
    EXPECT_EQ(loop_wait(false, 0ms, 0ns, true), 100ms);
    // Woken by the plug-in's changes, it waits for what is due, at most a second.
    EXPECT_EQ(loop_wait(false, 0ms, std::nullopt, false, true), 1s);
    EXPECT_EQ(loop_wait(false, 0ms, 300ms, false, true), 300ms);
    EXPECT_EQ(loop_wait(false, 0ms, 5s, false, true), 1s);
    EXPECT_EQ(loop_wait(true, 4ms, std::nullopt, false, true), 12ms) << "frames stay 16 ms apart";
    EXPECT_EQ(loop_wait(false, 0ms, 0ns, true, true), 1s);
    EXPECT_EQ(surface_wait_ms(300us), 1u);
    EXPECT_EQ(surface_wait_ms(25ms), 25u);
    EXPECT_EQ(surface_wait_ms(16900us), 17u);
    EXPECT_EQ(surface_wait_ms(15100us), 16u);
    EXPECT_EQ(clamp_content_scale(8.0f), 4.0f);
    EXPECT_EQ(clamp_content_scale(0.1f), 0.5f);
}

// A frame-surface host in memory: scripted polls, a record of frames, cursors and waits.
struct SurfaceHost {
    std::mutex m;
    std::vector<FrameSurfaceEvent> pending;
    bool stream_moves = false;  // a pointer move in every poll
    float x = 10.0f;
    std::vector<Clock::time_point> presents;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<std::uint32_t> cursors;
    std::vector<std::uint32_t> waits;

    plugin::FrameSurfaceRecord record() {
        plugin::FrameSurfaceRecord r{};
        r.version = 1;
        r.size = 48;
        r.context = this;
        r.present = [](void* c, const std::uint32_t*, std::uint32_t w, std::uint32_t h) {
            auto* host = static_cast<SurfaceHost*>(c);
            std::lock_guard g(host->m);
            host->presents.push_back(Clock::now());
            host->sizes.emplace_back(w, h);
        };
        r.poll_events = [](void* c, FrameSurfaceEvent* out, std::uint32_t capacity) -> std::uint32_t {
            auto* host = static_cast<SurfaceHost*>(c);
            std::lock_guard g(host->m);
            if (host->stream_moves) host->pending.push_back({1, 0, 0, 0, host->x += 1.0f, 20.0f});
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(host->pending.size(), capacity));
            for (std::uint32_t i = 0; i < n; ++i) out[i] = host->pending[i];
            host->pending.clear();
            return n;
        };
        r.wait_events = [](void* c, std::uint32_t ms) -> std::uint8_t {
            auto* host = static_cast<SurfaceHost*>(c);
            {
                std::lock_guard g(host->m);
                host->waits.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        };
        r.set_cursor = [](void* c, std::uint32_t code) {
            auto* host = static_cast<SurfaceHost*>(c);
            std::lock_guard g(host->m);
            host->cursors.push_back(code);
        };
        return r;
    }
    std::size_t frame_count() {
        std::lock_guard g(m);
        return presents.size();
    }
    void push(FrameSurfaceEvent e) {
        std::lock_guard g(m);
        pending.push_back(e);
    }
};

class EditorLoopTest : public app::test::TempDataHome {
protected:
    void start(plugin::EditorParent parent, std::uint32_t w = 1180, std::uint32_t h = 760, float scale = 1.0f) {
        link = std::make_shared<FakeLink>();
        // A view without transitions: the loop's own pacing is under test, not the shell's.
        // With `moving_picture` each frame it draws differs from the one before.
        auto painter = std::make_unique<EditorPainter>(
            link, nullptr, [this](kit::Context& context, const app::AppView&, app::UiState&) {
                if (moving_picture) {
                    kit::Ui root(context);
                    const float x = static_cast<float>(drawn_pictures++ % 600);
                    kit::Painter::current().fill_rect(kit::Rect{{x, 100.0f}, {x + 12.0f, 112.0f}},
                                                      kit::CornerRadii::same(0), kit::Color{200, 40, 40, 255});
                }
                return app::FrameActions{};
            });
        painter_ = painter.get();
        window = std::make_unique<EditorLoopWindow>(std::move(painter));
        channel = std::make_shared<plugin::EditorChannel>();
        const plugin::EditorStart s{parent, w, h, scale, 1};
        thread = std::thread([this, s] {
            window->run(*channel, s);
            channel->drop_receiver();
        });
    }
    void stop() {
        channel->mark_closed();
        channel->send(plugin::EditorEvent::close());
        channel->drop_sender();
        if (thread.joinable()) thread.join();
    }
    void TearDown() override {
        if (channel) stop();
        window.reset();
        TempDataHome::TearDown();
    }
    // Waits until the condition holds (bounded, the bound scaled to the machine).
    template <typename F>
    bool eventually(F condition, std::chrono::milliseconds limit = 5000ms) {
        return tv::test::wait_for(condition, limit);
    }

    void settle() {
        ASSERT_TRUE(eventually([&] { return host.frame_count() >= 1; }, 20000ms));
        // Then until the shell's own transitions have run out: 300 ms without a frame while
        // the loop went on waiting (not stuck in one slow frame).
        EXPECT_TRUE(tv::test::wait_until_still([&] { return host.frame_count(); },
                                               [&] {
                                                   std::lock_guard g(host.m);
                                                   return host.waits.size();
                                               },
                                               300ms, 12s))
            << "the editor never went idle";
    }

    SurfaceHost host;
    bool moving_picture = true;
    std::uint64_t drawn_pictures = 0;
    std::shared_ptr<FakeLink> link;
    EditorPainter* painter_ = nullptr;
    std::unique_ptr<EditorLoopWindow> window;
    std::shared_ptr<plugin::EditorChannel> channel;
    std::thread thread;
};

TEST_F(EditorLoopTest, FirstIterationPresentsAndAnIdleEditorOnlyWaits) {
    start(host.record());
    ASSERT_TRUE(eventually([&] { return host.frame_count() >= 1; }));
    {
        std::lock_guard g(host.m);
        ASSERT_FALSE(host.cursors.empty()) << "the first frame names a cursor";
        EXPECT_EQ(host.sizes.front(), (std::pair<std::uint32_t, std::uint32_t>{1180, 760}));
    }
    // Let the first frames settle (the kit measures, then bakes the fonts), then idle.
    settle();
    const std::size_t settled = host.frame_count();
    std::this_thread::sleep_for(200ms);
    // A loaded machine wakes the loop less often: its waits are counted until there are five.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard g(host.m);
        return host.waits.size() >= 5;
    }));
    EXPECT_EQ(host.frame_count(), settled) << "nothing changed: no frames";
    std::lock_guard g(host.m);
    for (std::uint32_t w : host.waits) {
        EXPECT_GE(w, 1u);
        EXPECT_LE(w, 33u);
    }
    EXPECT_GE(host.waits.size(), 5u);
}

TEST_F(EditorLoopTest, SteadyInputIsPacedAndAutomationShowsSoon) {
    start(host.record());
    settle();
    {
        std::lock_guard g(host.m);
        host.presents.clear();
        host.stream_moves = true;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(eventually([&] { return host.frame_count() >= 5; }));
    {
        std::lock_guard g(host.m);
        host.stream_moves = false;
        ASSERT_GE(host.presents.size(), 5u);
        // Frames start at least 16 ms apart; a present comes early or late as its frame
        // draws faster or slower than the one before (by more than 8 ms on a loaded
        // machine), so the mean is what holds.
        const auto span = host.presents.back() - host.presents.front();
        EXPECT_GE(span / (host.presents.size() - 1), 16ms);
    }
    std::this_thread::sleep_for(100ms);
    const std::size_t before = host.frame_count();
    const auto changed_at = Clock::now();
    {
        std::lock_guard g(link->lock);
        link->state.rack.master.level_db = -6.0f;  // the host automated the level
    }
    ASSERT_TRUE(eventually([&] { return host.frame_count() > before; }, 1000ms));
    std::lock_guard g(host.m);
    // Within a few frames; a loaded machine gives the loop's thread a share of a core.
    EXPECT_LE(host.presents.back() - changed_at, tv::test::scaled(50ms));
}

// Input that changes nothing on screen draws frames, but a picture equal to the last one
// is not sent again.
TEST_F(EditorLoopTest, AnUnchangedPictureIsNotPresentedAgain) {
    moving_picture = false;
    start(host.record());
    settle();
    const std::size_t presented = host.frame_count();
    const std::uint64_t frames = window->counters().frames.load();
    {
        std::lock_guard g(host.m);
        host.stream_moves = true;
    }
    ASSERT_TRUE(eventually([&] { return window->counters().frames.load() >= frames + 5; }));
    {
        std::lock_guard g(host.m);
        host.stream_moves = false;
    }
    EXPECT_EQ(host.frame_count(), presented);
    EXPECT_EQ(window->counters().presented.load(), presented);
}

TEST_F(EditorLoopTest, HostLanguageSetsTheStatusAndSizesAreClamped) {
    start(host.record());
    settle();
    host.push({12, 1, 0, 0, 0.0f, 0.0f});  // Simplified Chinese
    channel->send(plugin::EditorEvent::resize(0, 0));
    channel->send(plugin::EditorEvent::content_scale(8.0f));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard g(host.m);
        return !host.sizes.empty() && host.sizes.back() == std::pair<std::uint32_t, std::uint32_t>{1, 1};
    }));
    stop();
    EXPECT_EQ(window->counters().scale, 4.0f);
    EXPECT_EQ(painter_->status_text(), "由宿主托管");
    EXPECT_EQ(painter_->host_settings().last_language, 1u);
}

TEST_F(EditorLoopTest, AWindowIdBeyond32BitsEndsAtOnce) {
    start(plugin::X11Parent{std::uint64_t{1} << 32});
    thread.join();
    EXPECT_EQ(window->counters().frames.load(), 0u);
    stop();
}

}  // namespace
}  // namespace tv::editor
