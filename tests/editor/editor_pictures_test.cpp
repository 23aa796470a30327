#include "editor/editor_loop.hpp"

#include "../app/temp_data_home.hpp"
#include "../kit/gl_screen.hpp"
#include "editor_fakes.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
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
    std::uint32_t width = 0, height = 0;
    std::size_t frames = 0;

    plugin::FrameSurfaceRecord record() {
        plugin::FrameSurfaceRecord r{};
        r.version = 1;
        r.size = 48;
        r.context = this;
        r.present = [](void* c, const std::uint32_t* px, std::uint32_t w, std::uint32_t h) {
            auto* host = static_cast<PictureHost*>(c);
            std::lock_guard g(host->m);
            host->last.assign(px, px + std::size_t(w) * h);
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
        r.wait_events = [](void*, std::uint32_t ms) -> std::uint8_t {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        };
        r.set_cursor = [](void*, std::uint32_t) {};
        return r;
    }
};

int distance(const std::uint8_t* p, kit::Color c) { return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b); }

class EditorPictures : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        ::setenv("TV_KIT_PICTURE_DIR", TV_EDITOR_PICTURE_DIR, 0);
    }
};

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
        auto link = std::make_shared<test::FakeLink>();
        EditorLoopWindow window(std::make_unique<EditorPainter>(link, nullptr, ShellDrawer{}));
        plugin::EditorChannel channel;
        std::thread thread([&] { window.run(channel, {host.record(), 1180, 760, 1.0f, 1}); });
        // Fonts are baked on the second frame; a few more let the kit settle.
        for (int i = 0; i < 2000; ++i) {
            std::this_thread::sleep_for(10ms);
            std::lock_guard g(host.m);
            if (host.frames >= 3) break;
        }
        std::this_thread::sleep_for(200ms);
        {
            std::lock_guard g(link->lock);
            link->state.meters.output_db = -12.0f;  // one more frame after settling
        }
        std::this_thread::sleep_for(200ms);
        channel.mark_closed();
        channel.send(plugin::EditorEvent::close());
        channel.drop_sender();
        thread.join();

        ASSERT_EQ(host.width, 1180u);
        ASSERT_EQ(host.height, 760u);
        kit::test::Pixels px;
        px.width = int(host.width);
        px.height = int(host.height);
        px.rgba.resize(host.last.size() * 4);
        for (std::size_t i = 0; i < host.last.size(); ++i) {
            for (int c = 0; c < 4; ++c) px.rgba[4 * i + c] = static_cast<std::uint8_t>(host.last[i] >> (8 * c));
        }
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

}  // namespace
}  // namespace tv::editor
