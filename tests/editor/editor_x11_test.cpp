#include "editor/editor_loop.hpp"

#include "../app/temp_data_home.hpp"
#include "editor_fakes.hpp"
#include "plugin/parameter_address.hpp"
#include "ui/theme/palette.hpp"
#include "tv_test/sanitizer_slowdown.hpp"
#include "x_embedder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <thread>

namespace tv::editor {
namespace {

using namespace std::chrono_literals;
using test::run;

// The child windows xwininfo lists under the host, as (id, width, height).
std::vector<std::tuple<std::uint32_t, int, int>> children_of(std::uint32_t host) {
    std::vector<std::tuple<std::uint32_t, int, int>> out;
    const auto text = run("xwininfo -tree -id " + std::to_string(host));
    if (!text) return out;
    static const std::regex line(R"((0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+)");
    for (std::sregex_iterator it(text->begin(), text->end(), line), end; it != end; ++it) {
        const auto id = static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16));
        if (id == host) continue;
        out.emplace_back(id, std::stoi((*it)[2].str()), std::stoi((*it)[3].str()));
    }
    return out;
}

class EditorX11 : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        ASSERT_TRUE(test::use_fixture_display()) << "the editor Xvfb fixture is not running";
    }
    void open(std::uint16_t width, std::uint16_t height, float scale, std::pair<std::uint16_t, std::uint16_t> host_size = {}) {
        host.emplace(host_size.first != 0 ? host_size.first : width, host_size.second != 0 ? host_size.second : height);
        link = std::make_shared<test::FakeLink>();
        auto painter = std::make_unique<EditorPainter>(link, nullptr, ShellDrawer{});
        painter_ = painter.get();
        window = std::make_unique<EditorLoopWindow>(std::move(painter));
        const plugin::EditorStart start{plugin::X11Parent{host->window()}, width, height, scale, 1};
        thread = std::thread([this, start] {
            window->run(channel, start);
            channel.drop_receiver();
        });
    }
    void close() {
        channel.mark_closed();
        channel.send(plugin::EditorEvent::close());
        channel.drop_sender();
        if (thread.joinable()) thread.join();
    }
    void TearDown() override {
        run("xdotool mouseup 1");
        close();
        window.reset();
        host.reset();
        TempDataHome::TearDown();
    }
    // Waits for the child window and its settled frames (fonts are baked on the second).
    std::optional<std::tuple<std::uint32_t, int, int>> child_window() {
        std::vector<std::tuple<std::uint32_t, int, int>> found;
        tv::test::wait_for([&] { return !(found = children_of(host->window())).empty(); }, 4s, 10ms);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    // Waits (at most 60 s scaled to the machine) until the child shows the shell's window
    // colour under the title bar and the deck: the fonts are baked and drawn.
    bool shell_drawn(const std::tuple<std::uint32_t, int, int>& child) {
        const kit::Color bg = ui::window_background_dark;
        const std::uint32_t word = (std::uint32_t(bg.r) << 16) | (std::uint32_t(bg.g) << 8) | bg.b;
        const int width = std::get<1>(child), height = std::get<2>(child);
        const int x = width * 600 / 1180, y = height * 300 / 760;
        const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(60s);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto image = host->image(std::get<0>(child), width, height);
            if (image.size() == std::size_t(width) * height && near_rgb(image[std::size_t(y) * width + x] & 0xFFFFFFu, word)) {
                // Its bands can still be on the way: until it has sent no frame for 300 ms.
                return sent_nothing_for(300ms);
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    // Until the editor has sent no frame to the window for `spell` (bounded, 30 s scaled).
    bool sent_nothing_for(std::chrono::milliseconds spell) {
        const LoopCounters& counts = window->counters();
        return tv::test::wait_until_still([&] { return counts.presented.load(); }, spell, 30s);
    }
    static bool near_rgb(std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
        return d <= 12;
    }

    // The process used no processor time for 400 ms and no other thread of it waits for a
    // processor: the editor's first frames are drawn and its fonts baked (seconds on a loaded
    // machine), so the next input gets frames of its own. Bounded by 30 s scaled.
    static bool settled() {
        const auto others_runnable = [] {
            const std::string self = std::to_string(::gettid());
            std::error_code error;
            for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
                 it.increment(error)) {
                if (it->path().filename() == self) continue;
                std::ifstream in(it->path() / "stat");
                std::string line;
                if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
                if (line.compare(line.rfind(')') + 2, 1, "R") == 0) return true;
            }
            return false;
        };
        const auto ticks = [] {
            std::ifstream in("/proc/self/stat");
            std::string line;
            std::getline(in, line);
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            std::string field;
            for (int i = 0; i < 11; ++i) rest >> field;
            std::uint64_t user = 0, system = 0;
            rest >> user >> system;
            return user + system;
        };
        std::uint64_t last = ticks();
        int still = 0;
        const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(30s);
        while (still < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            const std::uint64_t now = ticks();
            still = now == last && !others_runnable() ? still + 1 : 0;
            last = now;
        }
        return still >= 2;
    }

    std::optional<test::Embedder> host;
    std::shared_ptr<test::FakeLink> link;
    EditorPainter* painter_ = nullptr;
    std::unique_ptr<EditorLoopWindow> window;
    plugin::EditorChannel channel;
    std::thread thread;
};

TEST_F(EditorX11, ChildWindowAtLayoutSizeShowsTheShell) {
    open(1180, 760, 1.0f);
    const auto child = child_window();
    ASSERT_TRUE(child);
    EXPECT_EQ(std::get<1>(*child), 1180);
    EXPECT_EQ(std::get<2>(*child), 760);
    ASSERT_TRUE(shell_drawn(*child)) << "the shell never showed in the child window";

    const auto image = host->image(std::get<0>(*child), 1180, 760);
    ASSERT_EQ(image.size(), 1180u * 760u);
    const auto rgb = [&](int x, int y) { return image[std::size_t(y) * 1180 + x] & 0xFFFFFFu; };
    const kit::Color bg = ui::window_background_dark;
    const std::uint32_t window_word = (std::uint32_t(bg.r) << 16) | (std::uint32_t(bg.g) << 8) | bg.b;
    // The window under the title bar (44) and the deck (40), between the 236 and 240 columns.
    const auto near = near_rgb;
    EXPECT_TRUE(near(rgb(600, 300), window_word)) << std::hex << rgb(600, 300);
    EXPECT_FALSE(near(rgb(600, 43), window_word)) << "the title bar's hairline at y 43";
    // Red and blue reach the window the right way round: the teal fill of the tempo fader
    // holds more blue than red.
    int teal = 0;
    for (int x = 950; x < 1012; ++x) {
        const std::uint32_t w = rgb(x, 171);
        const int r = int(w >> 16), g = int((w >> 8) & 0xFF), b = int(w & 0xFF);
        if (g > 90 && g > r + 30) {
            ++teal;
            EXPECT_GT(b, r) << "x " << x;
        }
    }
    EXPECT_GT(teal, 5) << "no accent fill found on the tempo fader";
}

// A frame that changes a little sends only the tiles it changed; while the host hides the
// window nothing is drawn, and once shown again the whole picture is sent.
TEST_F(EditorX11, ChangedTilesAloneAreSentAndAHiddenEditorDrawsNothing) {
    open(1180, 760, 1.0f);
    const auto child = child_window();
    ASSERT_TRUE(child);
    ASSERT_TRUE(shell_drawn(*child));
    ASSERT_TRUE(settled());
    const LoopCounters& counts = window->counters();
    const std::uint64_t whole = 1180u * 760u * 4u;
    const auto wait_for = [](const auto& condition) { return tv::test::wait_for(condition, 10s, 10ms); };

    std::uint64_t presented = counts.presented.load();
    std::uint64_t bytes = counts.uploaded_bytes.load();
    {
        std::lock_guard g(link->lock);
        link->state.meters.output_db = -12.0f;
        link->state.meters.input_db = -18.0f;
    }
    ASSERT_TRUE(wait_for([&] { return counts.presented.load() > presented; }));
    // Until no frame has been sent for 300 ms: the new levels' frames are all in.
    ASSERT_TRUE(sent_nothing_for(300ms)) << "the editor kept sending frames";
    const std::uint64_t sent = counts.uploaded_bytes.load() - bytes;
    const std::uint64_t frames_sent = counts.presented.load() - presented;
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent / frames_sent, whole / 4) << "new levels send the meters' tiles, not the window";

    // The host hides its window (as a closed plug-in window in a DAW): nothing is drawn.
    ASSERT_TRUE(run("xdotool windowunmap --sync " + std::to_string(host->window())));
    ASSERT_TRUE(wait_for([&] { return counts.hidden_iterations.load() > 0; }));
    presented = counts.presented.load();
    const std::uint64_t frames = counts.frames.load();
    const std::uint64_t idle = counts.hidden_iterations.load();
    {
        std::lock_guard g(link->lock);
        link->state.meters.output_db = -6.0f;
        link->state.rack.master.level_db = -4.0f;
    }
    ASSERT_TRUE(wait_for([&] { return counts.hidden_iterations.load() > idle + 10; }));
    EXPECT_EQ(counts.presented.load(), presented);
    EXPECT_EQ(counts.frames.load(), frames);

    // Shown again: one whole frame.
    bytes = counts.uploaded_bytes.load();
    ASSERT_TRUE(run("xdotool windowmap --sync " + std::to_string(host->window())));
    ASSERT_TRUE(wait_for([&] { return counts.presented.load() > presented; }));
    ASSERT_TRUE(wait_for([&] { return counts.uploaded_bytes.load() - bytes >= whole; }));
}

TEST_F(EditorX11, DoubleScaleDoublesTheChild) {
    open(2360, 1520, 2.0f);
    const auto child = child_window();
    ASSERT_TRUE(child);
    EXPECT_EQ(std::get<1>(*child), 2360);
    EXPECT_EQ(std::get<2>(*child), 1520);
}

TEST_F(EditorX11, DraggingTheLevelFaderIsOneGesture) {
    open(1180, 760, 1.0f);
    const auto child = child_window();
    ASSERT_TRUE(child);
    ASSERT_TRUE(shell_drawn(*child)) << "the shell never showed in the child window";
    ASSERT_TRUE(settled()) << "the editor never went idle";
    // The level fader of the right rail, under its caption, below the title bar and deck.
    // Each step reaches a frame of its own before the next is sent.
    for (const char* step : {"mousemove 1094 121", "mousedown 1", "mousemove 1060 121", "mousemove 1020 121", "mouseup 1"}) {
        ASSERT_TRUE(run(std::string("xdotool ") + step));
        ASSERT_TRUE(settled()) << "the editor never went idle after " << step;
    }
    const auto level = static_cast<std::uint16_t>(
        *plugin::ParameterAddress::to_id(plugin::ParameterAddress::of(plugin::ParameterTag::MasterLevel)));
    EXPECT_TRUE(tv::test::wait_for(
        [&] {
            const auto edits = link->edits_of(level);
            return !edits.empty() && edits.back().kind == 'e';
        },
        5s));
    close();
    const auto edits = link->edits_of(level);
    ASSERT_GE(edits.size(), 3u);
    std::size_t begins = 0, ends = 0, performs = 0;
    for (const auto& e : edits) {
        begins += e.kind == 'b';
        ends += e.kind == 'e';
        performs += e.kind == 'p';
    }
    EXPECT_EQ(begins, 1u);
    EXPECT_EQ(ends, 1u);
    EXPECT_GE(performs, 1u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
}

// A host's container before its layout is a pixel high; the child keeps the view's size
// and follows the container once it is laid out, small and then full.
TEST_F(EditorX11, AParentLaidOutAfterTheEditorStartsGetsWholeFrames) {
    open(1180, 760, 1.0f, {469, 1});
    const auto first = child_window();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<1>(*first), 1180);
    EXPECT_EQ(std::get<2>(*first), 760);
    const auto child_size = [&](int w, int h) {
        return tv::test::wait_for(
            [&] {
                const auto found = children_of(host->window());
                return !found.empty() && std::get<1>(found.front()) == w && std::get<2>(found.front()) == h;
            },
            5s, 10ms);
    };
    host->configure(host->window(), 800, 500);
    EXPECT_TRUE(child_size(800, 500)) << "the child never took the laid-out parent's size";
    host->configure(host->window(), 1180, 760);
    ASSERT_TRUE(child_size(1180, 760)) << "the child never grew with the parent";
    const auto child = child_window();
    ASSERT_TRUE(shell_drawn(*child));
    ASSERT_TRUE(settled());
    // The frame after growing covers the window: no row of the lower part is left black.
    const auto image = host->image(std::get<0>(*child), 1180, 760);
    ASSERT_EQ(image.size(), 1180u * 760u);
    int black_rows = 0;
    for (int y = 500; y < 760; ++y) {
        bool black = true;
        for (int x = 0; x < 1180 && black; ++x) black = (image[std::size_t(y) * 1180 + x] & 0xFFFFFFu) == 0;
        black_rows += black;
    }
    EXPECT_EQ(black_rows, 0);
}

}  // namespace
}  // namespace tv::editor
