/*
 * Measures painting one set of screen figures in two ways: the paint call alone, and a whole kit
 * frame around it. Each benchmark keeps one context with the default font across its iterations
 * and moves its clock by 0.016 a pass, so the figures are painted at a new time in every
 * iteration.
 */
#include "screen_figures.hpp"

#include "kit/context.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

using namespace tv::kit;

void with_default_font(Context& context) {
    edit_style_and_fonts(context, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        // Asking for the pixels builds the font atlas here, before the timed loop; the pixels
        // themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
}

// The figures of 21 module screens built into a frame's draw list (the figures alone;
// the frame around them is timed by BM_FrameWithScreenFigures).
void BM_ScreenFigures(benchmark::State& state) {
    Context context;
    with_default_font(context);
    double time = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        FrameInput input;
        input.time = time;
        // Advanced before the frame runs: the first frame gets input time 0.0 and paints its
        // figures at 0.016.
        time += 0.016;
        context.run_frame(std::move(input), [&](Context&) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The clock runs only around the paint call, which keeps opening and closing the frame
            // out of the result.
            state.ResumeTiming();
            tv::studio::test::paint_screen_figures(Painter(list), static_cast<float>(time));
            benchmark::DoNotOptimize(list->VtxBuffer.Size);
            state.PauseTiming();
        });
        // PauseTiming at the top of the next iteration needs a running timer.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenFigures)->Unit(benchmark::kMicrosecond);

void BM_FrameWithScreenFigures(benchmark::State& state) {
    Context context;
    with_default_font(context);
    double time = 0.0;
    for (auto _ : state) {
        FrameInput input;
        input.time = time;
        time += 0.016;
        context.run_frame(std::move(input), [&](Context&) {
            tv::studio::test::paint_screen_figures(Painter::current(), static_cast<float>(time));
        });
    }
}
BENCHMARK(BM_FrameWithScreenFigures)->Unit(benchmark::kMicrosecond);

}  // namespace
