// How long an editor takes from being attached to its first presented frame, at
// 1180 x 760 on a frame-surface host: the first editor of the process (fonts found and
// baked), a second one while the first stays open, and an editor reopened after it was
// closed. Each case's figure is the time to the first present, in milliseconds.
//
// Run the first case alone and first (a fresh process), as a host opens its first editor:
//   editor_bench --benchmark_filter='editor_open'
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "editor/editor_loop.hpp"
#include "editor/editor_painter.hpp"
#include "plugin/editor_parent.hpp"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = 1180, kH = 760;

struct StillLink final : editor::EditorLinkPort {
    plugin::EditorSnapshot state{engine::RackState::make_default(), {}, 48000};
    plugin::EditorSnapshot snapshot() override { return state; }
    std::optional<std::uint32_t> latency_samples() override { return 0; }
    void perform_edit(std::uint16_t, float) override {}
    void begin_edit(std::uint16_t) override {}
    void end_edit(std::uint16_t) override {}
    std::uint64_t editor_number() override { return 1; }
    void apply_rack(const engine::RackState& rack) override { state.rack = rack; }
    void set_cabinet_ir(engine::SharedImpulse) override {}
    std::string_view format_name() override { return "VST3"; }
};

// A host that notes when the first frame arrives.
struct Host {
    std::mutex m;
    std::condition_variable presented;
    std::optional<Clock::time_point> first;

    plugin::FrameSurfaceRecord record() {
        plugin::FrameSurfaceRecord r{};
        r.version = 1;
        r.size = 48;
        r.context = this;
        r.present = [](void* c, const std::uint32_t*, std::uint32_t, std::uint32_t) {
            auto* host = static_cast<Host*>(c);
            std::lock_guard g(host->m);
            if (!host->first) host->first = Clock::now();
            host->presented.notify_all();
        };
        r.poll_events = [](void*, plugin::FrameSurfaceEvent*, std::uint32_t) -> std::uint32_t { return 0; };
        r.wait_events = [](void*, std::uint32_t ms) -> std::uint8_t {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        };
        r.set_cursor = [](void*, std::uint32_t) {};
        return r;
    }
};

// One open editor on its own thread.
struct OpenEditor {
    Host host;
    std::shared_ptr<StillLink> link = std::make_shared<StillLink>();
    editor::EditorLoopWindow window{std::make_unique<editor::EditorPainter>(link, nullptr, editor::ShellDrawer{})};
    plugin::EditorChannel channel;
    Clock::time_point attached = Clock::now();
    std::thread thread{[this] { window.run(channel, {host.record(), kW, kH, 1.0f, 1}); }};

    // Milliseconds from the attach to the first present (bounded at a minute).
    double first_frame_ms() {
        std::unique_lock g(host.m);
        host.presented.wait_for(g, std::chrono::seconds(60), [&] { return host.first.has_value(); });
        if (!host.first) return -1.0;
        return std::chrono::duration<double, std::milli>(*host.first - attached).count();
    }
    ~OpenEditor() {
        channel.mark_closed();
        channel.send(plugin::EditorEvent::close());
        channel.drop_sender();
        thread.join();
    }
};

void use_bench_home() {
    // Nothing of the bench may touch the player's own settings or rigs.
    const auto home = std::filesystem::temp_directory_path() / "tv-editor-bench";
    ::setenv("TESSARVOLIND_DATA_HOME", home.c_str(), 1);
}

// Each iteration's time, and their mean as a counter.
void report(benchmark::State& state, double ms) {
    state.SetIterationTime(ms / 1000.0);
    benchmark::Counter& mean = state.counters["first_frame_ms"];
    mean.flags = benchmark::Counter::kAvgIterations;
    mean.value += ms;
}

// The process's first editor: one iteration, meaningful only in a fresh process.
void editor_open_first(benchmark::State& state) {
    use_bench_home();
    for (auto _ : state) {
        OpenEditor editor;
        report(state, editor.first_frame_ms());
    }
}
BENCHMARK(editor_open_first)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A second editor opened while another one stays open.
void editor_open_second(benchmark::State& state) {
    use_bench_home();
    OpenEditor first;
    first.first_frame_ms();
    for (auto _ : state) {
        OpenEditor second;
        report(state, second.first_frame_ms());
    }
}
BENCHMARK(editor_open_second)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The editor closed and opened again, none open in between.
void editor_reopen(benchmark::State& state) {
    use_bench_home();
    { OpenEditor warm; warm.first_frame_ms(); }
    for (auto _ : state) {
        OpenEditor editor;
        report(state, editor.first_frame_ms());
    }
}
BENCHMARK(editor_reopen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
