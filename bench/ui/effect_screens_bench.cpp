#include "engine/module_catalogue.hpp"
#include "engine/rack_state.hpp"
#include "kit/context.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/theme/palette.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace tv;

// One whole interface frame of the 21 module card screens, animated, stacked in a tall
// window so every one is visible; the frame ends with its meshes built.
void BM_FrameOfAllCardScreens(benchmark::State& state) {
    kit::Context context;
    kit::kit_font_definitions(context);
    std::array<engine::ModuleState, ui::screen_kind_count> modules;
    std::array<kit::Color, ui::screen_kind_count> accents;
    for (std::uint8_t k = 0; k < ui::screen_kind_count; ++k) {
        modules[k] = engine::default_module_state(static_cast<engine::ModuleKind>(k));
        modules[k].enabled = true;
        accents[k] = ui::parse_hex_colour(engine::module_kind_info(static_cast<engine::ModuleKind>(k)).colour);
    }
    const ui::ModuleActivity activity{-14.0f, -12.0f, -6.0f, 5.0f, 0.4f, 0.6f, 0.0f};
    const kit::KitTheme theme = kit::KitTheme::dark_preset();
    double time = 1.0;
    const auto frame = [&] {
        kit::FrameInput input;
        input.time = time;
        input.viewport.size = {420.0f, 1900.0f};
        time += 0.016;
        context.run_frame(std::move(input), [&](kit::Context& ctx) {
            kit::install_theme(theme, ctx);
            kit::Ui region(ctx);
            for (std::uint8_t k = 0; k < ui::screen_kind_count; ++k)
                benchmark::DoNotOptimize(
                    ui::draw_effect_screen(region, k, modules[k], accents[k], activity, true, 82.0f, false, 48000));
        });
    };
    frame();  // fonts baked
    frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_FrameOfAllCardScreens)->Unit(benchmark::kMicrosecond);

}  // namespace
