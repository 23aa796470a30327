// A full 1180 x 760 frame of real ImGui widgets: cold (everything rasterised),
// unchanged, and one widget changed, at 1, 2 and 4 threads; beside a memset of
// the frame's bytes, the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "raster/imgui_frame.hpp"
#include "raster/renderer.hpp"
#include "tv_test/imgui_widgets.hpp"

namespace {

using namespace tv::raster;

constexpr std::size_t kW = 1180, kH = 760;

struct Frames {
    Frames() : ui(kW, kH, 1.0f) {
        // ImGui settles its windows over the first frames.
        for (int f = 0; f < 3; ++f) ui.frame(0);
        adapter.convert(ui.frame(0), ui.atlas(), first);  // holds the atlas upload
        adapter.convert(ui.frame(0), ui.atlas(), same);
        adapter.convert(ui.frame(1), ui.atlas(), changed);
    }
    tv::test::HeadlessWidgets ui;
    ImGuiFrameAdapter adapter;
    FrameInput first, same, changed;
};

Frames& frames() {
    static Frames f;
    return f;
}

void report(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void memset_frame(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(kW * kH);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x40, pixels.size() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(memset_frame)->Unit(benchmark::kMillisecond);

void cold_frame(benchmark::State& state) {
    Frames& f = frames();
    std::vector<std::uint32_t> pixels(kW * kH);
    JobPool arena(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        {
            Renderer r(false);
            r.set_job_pool(&arena);
            Surface s(pixels.data(), pixels.size(), kW, kH);
            r.render(s, f.first.primitives, f.first.textures, 1.0f);
        }
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(cold_frame)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cold frames on one renderer: the target alternates between two heights, and every
// resize empties the cache, so each frame rasterises and composes everything anew
// without the first-touch page faults of a fresh process.
void cold_frame_same_renderer(benchmark::State& state) {
    Frames& f = frames();
    std::vector<std::uint32_t> pixels(kW * (kH + 1));
    JobPool arena(static_cast<std::size_t>(state.range(0)));
    Renderer r(false);
    r.set_job_pool(&arena);
    {
        Surface s(pixels.data(), kW * (kH + 1), kW, kH + 1);
        r.render(s, f.first.primitives, f.first.textures, 1.0f);
    }
    bool flip = false;
    for (auto _ : state) {
        const std::size_t h = flip ? kH + 1 : kH;
        flip = !flip;
        {
            Surface s(pixels.data(), kW * h, kW, h);
            r.render(s, f.same.primitives, f.same.textures, 1.0f);
        }
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(cold_frame_same_renderer)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void warm_frames(benchmark::State& state, bool change) {
    Frames& f = frames();
    std::vector<std::uint32_t> pixels(kW * kH);
    JobPool arena(static_cast<std::size_t>(state.range(0)));
    Renderer r(false);
    r.set_job_pool(&arena);
    Surface s(pixels.data(), pixels.size(), kW, kH);
    r.render(s, f.first.primitives, f.first.textures, 1.0f);
    bool flip = false;
    for (auto _ : state) {
        const FrameInput& input = change && flip ? f.changed : f.same;
        flip = !flip;
        r.render(s, input.primitives, input.textures, 1.0f);
        benchmark::ClobberMemory();
    }
    report(state);
}

void unchanged_frame(benchmark::State& state) { warm_frames(state, false); }
void one_widget_changed(benchmark::State& state) { warm_frames(state, true); }
BENCHMARK(unchanged_frame)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(one_widget_changed)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
