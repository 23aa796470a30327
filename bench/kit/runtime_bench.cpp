/*
 * Times the per-widget state that animation rests on: reading a stored temporary, updating one
 * transition, and updating 1,000 transitions within a frame. Contexts and id lists are set up
 * before the timed loops. The first two cases call the context outside run_frame, so only the last
 * includes the cost of a frame.
 */
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/imgui_bridge.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

namespace {

using namespace tv::kit;

std::vector<Id> widget_ids(int count) {
    std::vector<Id> ids;
    for (int i = 0; i < count; ++i) ids.push_back(id_with_index(root_id("bench-panel"), static_cast<std::uint64_t>(i)));
    return ids;
}

void BM_TemporaryRead(benchmark::State& state) {
    Context context;
    const std::vector<Id> ids = widget_ids(1000);
    // Stores a value under the same derived key that the loop reads, so the timed reads look up
    // entries that were written.
    for (Id id : ids) context.write_temp<float>(id.with("hover"), 0.5f);
    std::size_t i = 0;
    for (auto _ : state) {
        // Walks the 1,000 ids in turn and wraps to the first; deriving the "hover" id is part of
        // the timed cost.
        benchmark::DoNotOptimize(context.read_temp<float>(ids[i++ % ids.size()].with("hover")));
    }
}
BENCHMARK(BM_TemporaryRead);

// One moving transition: clock read, one read-compute-insert, a redraw request.
void BM_TransitionUpdate(benchmark::State& state) {
    Context context;
    const Id id = root_id("bench-button").with("hover");
    float target = 0.0f;
    for (auto _ : state) {
        // The target goes 1, 0, 1 and so on, so each call redirects the transition and it does not
        // settle.
        target = 1.0f - target;
        benchmark::DoNotOptimize(transition_value(Easing::EaseOutCubic, context, id, false, true, 0.1f, target));
    }
}
BENCHMARK(BM_TransitionUpdate);

// A whole frame (two passes on the first, then one) in which 1,000 controls animate.
void BM_ThousandTransitionsInOneFrame(benchmark::State& state) {
    Context context;
    edit_style_and_fonts(context, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
    const std::vector<Id> ids = widget_ids(1000);
    double time = 0.0;
    int frame = 0;
    for (auto _ : state) {
        FrameInput input;
        input.time = time;
        time += 0.016;
        // Holds each target for four frames: frames 0 to 3 ask for 1, frames 4 to 7 for 0. The
        // direction thus reverses every 0.064 s of frame time.
        const float target = (frame++ / 4) % 2 == 0 ? 1.0f : 0.0f;
        context.run_frame(std::move(input), [&](Context& ctx) {
            for (Id id : ids) {
                benchmark::DoNotOptimize(
                    transition_value(Easing::EaseOutCubic, ctx, id.with("hover"), false, true, 0.1f, target));
            }
        });
    }
    // Counts one item per control, so the reported rate is controls per second, not frames per
    // second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_ThousandTransitionsInOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
