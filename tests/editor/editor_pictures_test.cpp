#include "editor/editor_loop.hpp"

#include "../app/temp_data_home.hpp"
#include "../kit/gl_screen.hpp"
#include "editor_fakes.hpp"
#include "tv_test/sanitizer_slowdown.hpp"
#include "kit/paint/rect.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace tv::editor {
namespace {

using namespace std::chrono_literals;
using plugin::FrameSurfaceEvent;

// A host that keeps the last frame and hands out scripted events.
struct PictureHost {
    std::mutex m;
    std::vector<FrameSurfaceEvent> pending;
    std::vector<std::uint32_t> last;
    std::vector<std::uint32_t> first;  // the first frame presented
    std::uint32_t width = 0, height = 0;
    std::size_t frames = 0;
    std::size_t waits = 0;  // the editor's idle waits: each ends one of its iterations

    plugin::FrameSurfaceRecord record() {
        plugin::FrameSurfaceRecord r{};
        r.version = 1;
        r.size = 48;
        r.context = this;
        r.present = [](void* c, const std::uint32_t* px, std::uint32_t w, std::uint32_t h) {
            auto* host = static_cast<PictureHost*>(c);
            std::lock_guard g(host->m);
            host->last.assign(px, px + std::size_t(w) * h);
            if (host->frames == 0) host->first = host->last;
            host->width = w;
            host->height = h;
            ++host->frames;
        };
        r.poll_events = [](void* c, FrameSurfaceEvent* out, std::uint32_t capacity) -> std::uint32_t {
            auto* host = static_cast<PictureHost*>(c);
            std::lock_guard g(host->m);
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(host->pending.size(), capacity));
            for (std::uint32_t i = 0; i < n; ++i) out[i] = host->pending[i];
            host->pending.clear();
            return n;
        };
        r.wait_events = [](void* c, std::uint32_t ms) -> std::uint8_t {
            {
                auto* host = static_cast<PictureHost*>(c);
                std::lock_guard g(host->m);
                ++host->waits;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        };
        r.set_cursor = [](void*, std::uint32_t) {};
        return r;
    }
};

// The bar at 1180 x 760: the Rig and Edit titles (centre x), a column inside each menu,
// the right end of the brand block's texts, the titles' bottom and the bar's.
constexpr float rig_title_x = 259.0f;
constexpr float edit_title_x = 295.0f;
constexpr float rig_menu_column = 320.0f;
constexpr float edit_menu_column = 420.0f;
constexpr float brand_text_right = 230.0f;
constexpr float menu_title_bottom = 35.0f;
constexpr float title_bar_bottom = 44.0f;

int distance(const std::uint8_t* p, kit::Color c) { return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b); }
int distance(const std::uint8_t* p, const std::uint8_t* q) { return distance(p, {q[0], q[1], q[2], 255}); }

class EditorPictures : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        ::setenv("TV_KIT_PICTURE_DIR", TV_EDITOR_PICTURE_DIR, 0);
    }
};

// Waits, within a bound, until `done` holds for the host (checked under its lock).
template <typename Done>
bool wait_for_host(PictureHost& host, Done done, std::chrono::milliseconds bound = 2000ms) {
    return tv::test::wait_for(
        [&] {
            std::lock_guard g(host.m);
            return done();
        },
        bound, 5ms);
}

// Until the editor has taken the pending events and then gone 200 ms without a frame while
// it went round its loop: it draws only when something shown changed, so no count of frames
// says it is done.
void settle(PictureHost& host) {
    const bool still = tv::test::wait_until_still(
        [&] {
            std::lock_guard g(host.m);
            return std::pair{host.frames, host.pending.size()};
        },
        [&] {
            std::lock_guard g(host.m);
            return host.waits;
        },
        200ms, 20000ms);
    EXPECT_TRUE(still) << "the editor never went still";
}

// Runs an editor on a frame-surface host at 1180 x 760 points times `scale` until it has
// settled, hands it `script` (positions in points), lets it settle again and returns its
// last frame.
kit::test::Pixels run_editor(PictureHost& host, float scale, const std::vector<FrameSurfaceEvent>& script) {
    auto link = std::make_shared<test::FakeLink>();
    EditorLoopWindow window(std::make_unique<EditorPainter>(link, nullptr, ShellDrawer{}));
    plugin::EditorChannel channel;
    const auto w = static_cast<std::uint32_t>(1180 * scale), h = static_cast<std::uint32_t>(760 * scale);
    std::thread thread([&] { window.run(channel, {host.record(), w, h, scale, 1}); });
    // The first frame bakes the fonts, which takes seconds in a sanitizer build.
    EXPECT_TRUE(wait_for_host(host, [&] { return host.frames >= 1; }, 20000ms)) << "no first frame";
    settle(host);
    for (const FrameSurfaceEvent& e : script) {
        {
            std::lock_guard g(host.m);
            host.pending.push_back(e);
        }
        settle(host);  // one event a frame, as a pointer would send them
    }
    channel.mark_closed();
    channel.send(plugin::EditorEvent::close());
    channel.drop_sender();
    thread.join();

    kit::test::Pixels px;
    std::lock_guard g(host.m);
    px.width = int(host.width);
    px.height = int(host.height);
    px.rgba.resize(host.last.size() * 4);
    for (std::size_t i = 0; i < host.last.size(); ++i) {
        for (int c = 0; c < 4; ++c) px.rgba[4 * i + c] = static_cast<std::uint8_t>(host.last[i] >> (8 * c));
    }
    return px;
}

// The editor's frame as a frame-surface host receives it, dark in German and light in
// Chinese, at 1180 x 760: the 44-point title bar over the window and the status bar.
TEST_F(EditorPictures, HostedShellDarkAndLight) {
    struct Shot {
        const char* name;
        bool dark;
        std::uint32_t language;
    } shots[] = {{"dark-de", true, 5}, {"light-zh", false, 1}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        PictureHost host;
        host.pending.push_back({10, shot.dark ? 1u : 0u, 0, 0, 0.0f, 0.0f});
        host.pending.push_back({12, shot.language, 0, 0, 0.0f, 0.0f});
        const kit::test::Pixels px = run_editor(host, 1.0f, {});
        ASSERT_EQ(px.width, 1180);
        ASSERT_EQ(px.height, 760);
        const auto path = kit::test::picture_dir() / ("editor-shell-" + std::string(shot.name) + ".png");
        ASSERT_TRUE(kit::test::write_png(path, px)) << path;

        const kit::Color window_bg = shot.dark ? ui::window_background_dark : ui::window_background_light;
        // Below the title bar (44) and the deck (40) the window shows in the rack page's
        // margin, left of the module cards.
        EXPECT_LE(distance(px.at(248, 400), window_bg), 12) << "window at (248, 400)";
        // The title bar is opaque, with its hairline at y 43 set off from the window.
        const std::uint8_t* bar = px.at(600, 22);
        EXPECT_EQ(bar[3], 255);
        EXPECT_GT(distance(px.at(600, 43), window_bg), 6) << "title bar hairline at (600, 43)";
        // Dark pictures are dark, light ones light.
        const int luma = bar[0] + bar[1] + bar[2];
        EXPECT_EQ(luma < 3 * 128, shot.dark);
    }
}

// The first frame an editor presents after it opens is already the settled one: its fonts
// are baked before it is shown, so nothing jumps when they arrive. A frame forced after it
// (the host sizes the editor again), and any other until the editor is still, shows the same
// pixels; Chinese needs the CJK font's glyphs in that first frame too. A second editor and a
// reopened one start the same way.
TEST_F(EditorPictures, FirstPresentedFrameIsTheSettledOne) {
    struct Shot {
        const char* name;
        bool dark;
        std::uint32_t language;
    } shots[] = {{"dark-de", true, 5}, {"light-zh", false, 1}, {"light-zh-again", false, 1}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        PictureHost host;
        host.pending.push_back({10, shot.dark ? 1u : 0u, 0, 0, 0.0f, 0.0f});
        host.pending.push_back({12, shot.language, 0, 0, 0.0f, 0.0f});
        auto link = std::make_shared<test::FakeLink>();
        EditorLoopWindow window(std::make_unique<EditorPainter>(link, nullptr, ShellDrawer{}));
        plugin::EditorChannel channel;
        std::thread thread([&] { window.run(channel, {host.record(), 1180, 760, 1.0f, 1}); });
        EXPECT_TRUE(wait_for_host(host, [&] { return host.frames >= 1; }, 20000ms)) << "no first frame";
        channel.send(plugin::EditorEvent::resize(1180, 760));
        // An unchanged picture is not presented again: whatever came after the first frame
        // has come once the editor is still.
        settle(host);
        channel.mark_closed();
        channel.send(plugin::EditorEvent::close());
        channel.drop_sender();
        thread.join();

        std::lock_guard g(host.m);
        ASSERT_GE(host.frames, 1u);
        ASSERT_EQ(host.first.size(), std::size_t{1180} * 760);
        ASSERT_EQ(host.last.size(), host.first.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < host.first.size(); ++i) differing += host.first[i] != host.last[i];
        if (differing != 0) {
            kit::test::Pixels first, last;
            for (auto [from, to] : {std::pair{&host.first, &first}, std::pair{&host.last, &last}}) {
                to->width = 1180;
                to->height = 760;
                to->rgba.resize(from->size() * 4);
                for (std::size_t i = 0; i < from->size(); ++i)
                    for (int c = 0; c < 4; ++c) to->rgba[4 * i + c] = static_cast<std::uint8_t>((*from)[i] >> (8 * c));
            }
            const std::string base = "editor-first-frame-" + std::string(shot.name);
            (void)kit::test::write_png(kit::test::picture_dir() / (base + "-first.png"), first);
            (void)kit::test::write_png(kit::test::picture_dir() / (base + "-settled.png"), last);
        }
        EXPECT_EQ(differing, 0u) << "pixels of the first frame that the settled one changes";
    }
}

// The first row at column `x` (points) where `shown` differs from `base`, in points, or
// the picture's height when none does.
float first_changed_row(const kit::test::Pixels& base, const kit::test::Pixels& shown, float x, float scale) {
    const int column = static_cast<int>(x * scale);
    for (int y = 0; y < shown.height; ++y) {
        if (distance(shown.at(column, y), base.at(column, y)) > 20) return static_cast<float>(y) / scale;
    }
    return static_cast<float>(shown.height) / scale;
}

// Whether the two pictures agree within `slack` over a rectangle given in points.
bool same_area(const kit::test::Pixels& a, const kit::test::Pixels& b, kit::Rect area, float scale, int slack = 4) {
    for (int y = int(area.min.y * scale); y < int(area.max.y * scale); ++y) {
        for (int x = int(area.min.x * scale); x < int(area.max.x * scale); ++x) {
            if (distance(b.at(x, y), a.at(x, y)) > slack) return false;
        }
    }
    return true;
}

// The hosted Rig menu lists every rig, which makes it taller than the room below the
// title bar: it still drops from its title where the short Edit menu does (the desktop
// window's placement), leaves the bar's brand block and other titles as they were,
// reaches down to the bottom of the frame and scrolls with the wheel.
TEST_F(EditorPictures, RigMenuDropsBelowTheTitleBar) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto shot = [&](std::optional<float> title_x, float wheel_lines, const char* name) {
            PictureHost host;
            host.pending.push_back({10, 1u, 0, 0, 0.0f, 0.0f});
            std::vector<FrameSurfaceEvent> script;
            if (title_x) {
                script = {{1, 0, 0, 0, *title_x, 22.0f}, {2, 0, 0, 0, *title_x, 22.0f}, {3, 0, 0, 0, *title_x, 22.0f}};
            }
            if (wheel_lines != 0.0f) {
                script.push_back({1, 0, 0, 0, 320.0f, 400.0f});
                script.push_back({5, 0, 0, 0, 0.0f, wheel_lines});
            }
            kit::test::Pixels px = run_editor(host, scale, script);
            const auto path = kit::test::picture_dir() /
                              ("editor-" + std::string(name) + "-" + std::to_string(int(scale)) + "x.png");
            EXPECT_TRUE(kit::test::write_png(path, px)) << path;
            return px;
        };
        const kit::test::Pixels closed = shot(std::nullopt, 0.0f, "menus-closed");
        const kit::test::Pixels rig = shot(rig_title_x, 0.0f, "rig-menu");
        const kit::test::Pixels edit = shot(edit_title_x, 0.0f, "edit-menu");
        const kit::test::Pixels scrolled = shot(rig_title_x, -12.0f, "rig-menu-scrolled");
        ASSERT_EQ(rig.width, int(1180 * scale));
        ASSERT_EQ(rig.height, int(760 * scale));

        // Both menus' frames start at one height, just under their titles (which end at 35).
        const float rig_top = first_changed_row(closed, rig, rig_menu_column, scale);
        const float edit_top = first_changed_row(closed, edit, edit_menu_column, scale);
        EXPECT_NEAR(rig_top, edit_top, 1.0f);
        EXPECT_GE(rig_top, menu_title_bottom) << "the Rig menu covers the bar's titles";
        EXPECT_LT(rig_top, title_bar_bottom);
        // The brand block's texts are as they were, and the menu runs down to the bottom.
        EXPECT_TRUE(same_area(closed, rig, {{0.0f, 0.0f}, {brand_text_right, title_bar_bottom}}, scale));
        EXPECT_FALSE(same_area(closed, rig, {{rig_menu_column, 740.0f}, {rig_menu_column + 40.0f, 756.0f}}, scale));
        // The wheel scrolls the rows inside the frame, which stays where it is.
        EXPECT_NEAR(first_changed_row(closed, scrolled, rig_menu_column, scale), rig_top, 1.0f);
        EXPECT_FALSE(same_area(rig, scrolled, {{rig_menu_column, 200.0f}, {rig_menu_column + 120.0f, 700.0f}}, scale));
    }
}

// Rows (in pixels) of `area` (points) inked at least half as strongly as its strongest
// pixel, set off from the colour at `ground`: the faint edge rows move with hinting.
int ink_rows(const kit::test::Pixels& px, kit::Rect area, kit::Vec2 ground, float scale) {
    const std::uint8_t* bg = px.at(int(ground.x * scale), int(ground.y * scale));
    std::vector<int> row_ink;
    for (int y = int(area.min.y * scale); y < int(area.max.y * scale); ++y) {
        int strongest = 0;
        for (int x = int(area.min.x * scale); x < int(area.max.x * scale); ++x) strongest = std::max(strongest, distance(px.at(x, y), bg));
        row_ink.push_back(strongest);
    }
    const int full = row_ink.empty() ? 0 : *std::max_element(row_ink.begin(), row_ink.end());
    return full < 60 ? 0 : int(std::count_if(row_ink.begin(), row_ink.end(), [&](int v) { return 2 * v >= full; }));
}

// The side panel's search field hint is drawn by the text editor: at 2 pixels per point
// its ink is twice as many pixels tall as at 1, as the kit's own texts are.
TEST_F(EditorPictures, SearchHintKeepsItsSizeAtTwoPixelsPerPoint) {
    const kit::Rect hint_area{{14.0f, 141.0f}, {160.0f, 162.0f}};
    const kit::Vec2 field_ground{200.0f, 151.0f};
    int rows[2] = {};
    for (int i = 0; i < 2; ++i) {
        const float scale = i == 0 ? 1.0f : 2.0f;
        PictureHost host;
        host.pending.push_back({10, 1u, 0, 0, 0.0f, 0.0f});
        const kit::test::Pixels px = run_editor(host, scale, {});
        ASSERT_EQ(px.width, int(1180 * scale));
        rows[i] = ink_rows(px, hint_area, field_ground, scale);
    }
    RecordProperty("search_hint_rows_1x", rows[0]);
    RecordProperty("search_hint_rows_2x", rows[1]);
    EXPECT_GE(rows[0], 8);
    EXPECT_NEAR(rows[1], 2 * rows[0], 2) << rows[0] << " rows at 1x";
}

// Text scrolled into the rack asks for glyphs the atlas lacks; the rebuilt atlas can come
// back in the same memory at the same size, and the frame must then sample the new one.
// Scrolled down three wheel lines and back, the rack reads as it did.
TEST_F(EditorPictures, ScrollingTheRackKeepsEveryGlyph) {
    auto shot = [&](bool scrolled, const char* name) {
        PictureHost host;
        host.pending.push_back({10, 1u, 0, 0, 0.0f, 0.0f});
        std::vector<FrameSurfaceEvent> script{{1, 0, 0, 0, 600.0f, 420.0f}};
        if (scrolled) {
            for (int i = 0; i < 3; ++i) script.push_back({5, 0, 0, 0, 0.0f, -1.0f});
            for (int i = 0; i < 3; ++i) script.push_back({5, 0, 0, 0, 0.0f, 1.0f});
        }
        kit::test::Pixels px = run_editor(host, 1.0f, script);
        EXPECT_TRUE(kit::test::write_png(kit::test::picture_dir() / (std::string("editor-") + name + ".png"), px));
        return px;
    };
    const kit::test::Pixels still = shot(false, "rack-still");
    const kit::test::Pixels back = shot(true, "rack-scrolled-back");
    ASSERT_EQ(still.width, 1180);
    ASSERT_EQ(still.height, 760);
    ASSERT_EQ(back.rgba.size(), still.rgba.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < still.rgba.size(); i += 4) differing += distance(&still.rgba[i], &back.rgba[i]) > 24;
    EXPECT_EQ(differing, 0u) << "pixels that differ after scrolling back";
}

}  // namespace
}  // namespace tv::editor
