/*
 * Times one hover timeline step on a bare context and a whole frame of buttons and segmented
 * controls. Each benchmark keeps a single Context across its iterations, so steps after the first
 * work on state left by earlier ones. The frame case has its fonts built by with_default_font
 * before the loop, which keeps that work out of the timing.
 */
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>

namespace {

using namespace tv::kit;

void with_default_font(Context& context) {
    edit_style_and_fonts(context, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        // Asking for the pixels makes ImGui build the atlas; the pointer and sizes themselves go
        // unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
}

// One hover timeline step while the row moves (lookup, store, redraw request).
void BM_MotionHover(benchmark::State& state) {
    Context context;
    const Id row = root_id("bench-row");
    bool hovered = false;
    for (auto _ : state) {
        // Flipping before the call makes the first step a hover and reverses the target on each
        // later one, so the timeline keeps being redirected.
        hovered = !hovered;
        benchmark::DoNotOptimize(motion_hover(context, row, hovered));
    }
}
BENCHMARK(BM_MotionHover);

// A whole frame with 100 buttons and 10 three-segment controls.
void BM_FrameOfControls(benchmark::State& state) {
    Context context;
    with_default_font(context);
    const std::array<SegmentItem, 3> items{{{"Light"}, {"Dark"}, {"System"}}};
    std::array<std::uint64_t, 10> chosen{};
    double time = 0.0;
    for (auto _ : state) {
        FrameInput input;
        input.time = time;
        time += 0.016;
        context.run_frame(std::move(input), [&](Context& ctx) {
            Ui ui(ctx);
            Button b;
            b.label = "Apply";
            b.leading_icon = icons::save;
            for (int i = 0; i < 100; ++i) {
                b.variant = static_cast<ButtonVariant>(i % 5);
                b.show(ui, id_with_index(root_id("bench-buttons"), static_cast<std::uint64_t>(i)));
                // Breaks the row after each tenth button: i = 9 skips SameLine, so button 10
                // starts a new line.
                if (i % 10 != 9) ImGui::SameLine();
            }
            for (std::uint64_t i = 0; i < chosen.size(); ++i)
                SegmentedControl{std::nullopt, i}.show(ui, items, chosen[i]);
        });
    }
}
BENCHMARK(BM_FrameOfControls)->Unit(benchmark::kMicrosecond);

}  // namespace
