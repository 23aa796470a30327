/*
 * Times theme lookup and installation, and the painting of icons and gradient rectangles. The
 * theme cases call the kit directly on a warmed context, while the paint cases go through
 * run_frames, which wraps the paint callback in a whole frame. Their times therefore include the
 * frame's own cost as well as the painting.
 */
#include "kit/context.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

using namespace tv::kit;

// Builds the font atlas up front, so that its one-time cost stays out of the timed loops.
void warm(Context& ctx) {
    edit_style_and_fonts(ctx, [](ImGuiIO& io, ImGuiStyle&) {
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
}

FrameInput frame_at(double t) {
    FrameInput in;
    in.time = t;
    in.viewport.size = {1024, 768};
    return in;
}

// Frames of `paint` on a warm context, one per iteration.
template <typename F>
void run_frames(benchmark::State& state, F&& paint) {
    Context ctx;
    warm(ctx);
    double t = 1.0;
    // Time advances before use, so the first frame runs at 1.016 s and each later one 16 ms after
    // it.
    for (auto _ : state) ctx.run_frame(frame_at(t += 0.016), [&](Context&) { paint(Painter::current()); });
}

void BM_CurrentThemeInstalled(benchmark::State& state) {
    Context ctx;
    warm(ctx);
    install_theme(KitTheme::dark_preset(), ctx);
    Ui ui(ctx);
    for (auto _ : state) benchmark::DoNotOptimize(current_theme(ui));
}
BENCHMARK(BM_CurrentThemeInstalled);

void BM_InstallSameThemeEarlyOut(benchmark::State& state) {
    Context ctx;
    warm(ctx);
    const KitTheme theme = KitTheme::dark_preset();
    // This first installation does the real work; the timed calls then pass an equal theme to a
    // context that already has it.
    install_theme(theme, ctx);
    for (auto _ : state) benchmark::DoNotOptimize(install_theme(theme, ctx));
}
BENCHMARK(BM_InstallSameThemeEarlyOut);

void BM_PaintAllIcons(benchmark::State& state) {
    run_frames(state, [](const Painter& p) {
        for (int i = 0; i < icon_count; ++i) {
            // Lays the icons out 30 to a row at a pitch of 30, each 20 wide and high. Icon 31, for
            // instance, is in column 1 of row 1, at x = 30, y = 30.
            const float x = static_cast<float>((i % 30) * 30);
            const float y = static_cast<float>((i / 30) * 30);
            paint_icon(static_cast<KitIcon>(i), p, Rect{{x, y}, {x + 20, y + 20}}, Color::white());
        }
    });
    state.SetItemsProcessed(state.iterations() * icon_count);
}
BENCHMARK(BM_PaintAllIcons)->Unit(benchmark::kMicrosecond);

void BM_GradientRect(benchmark::State& state) {
    run_frames(state, [](const Painter& p) {
        for (int i = 0; i < 100; ++i) {
            paint_gradient_rect(p, Rect{{10, 10}, {120, 40}}, CornerRadii::same(8), Color::hex(0x4F5DF0),
                                Color::hex(0x1D213B));
        }
    });
    // Matches the 100 rectangles painted per frame, so the rate is rectangles per second. Change
    // both numbers together.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GradientRect)->Unit(benchmark::kMicrosecond);

}  // namespace
