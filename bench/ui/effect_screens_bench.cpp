/*
 * Measures a complete kit frame that draws the effect screen of every catalogue entry. Module
 * states, accent colours, activity levels and the theme are prepared once and reused, so an
 * iteration pays for the theme installation, the drawing and the frame itself. Two frames run
 * before the measured loop to keep first-use work out of the result.
 */
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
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

// One whole interface frame of every module kind's card screen, animated, stacked in a tall
// window so every one is visible; the frame ends with its meshes built.
void BM_FrameOfAllCardScreens(benchmark::State& state) {
    kit::Context context;
    kit::kit_font_definitions(context);
    std::array<engine::ModuleState, engine::module_kind_count> modules;
    std::array<kit::Color, engine::module_kind_count> accents;
    for (const engine::ModuleKindInfo& row : engine::module_catalogue()) {
        // States and accents are stored by kind index, not by position in the catalogue; the
        // drawing loop looks them up the same way, so the order of the catalogue does not matter.
        const std::size_t k = engine::kind_index(row.module_kind());
        modules[k] = engine::default_module_state(row.module_kind());
        // Overrides whatever the default state says, so that each screen is drawn as an enabled
        // module.
        modules[k].enabled = true;
        accents[k] = ui::parse_hex_colour(row.colour);
    }
    const ui::ModuleActivity activity{-14.0f, -12.0f, -6.0f, 5.0f, 0.4f, 0.6f, 0.0f};
    const kit::KitTheme theme = kit::KitTheme::dark_preset();
    double time = 1.0;
    const auto frame = [&] {
        kit::FrameInput input;
        input.time = time;
        input.viewport.size = {420.0f, 1900.0f};
        // Moves the animation on for the next frame. The two warm-up frames use 1.0 and 1.016, so
        // the first measured one runs at 1.032.
        time += 0.016;
        context.run_frame(std::move(input), [&](kit::Context& ctx) {
            kit::install_theme(theme, ctx);
            kit::Ui region(ctx);
            for (const engine::ModuleKindInfo& row : engine::module_catalogue()) {
                const std::size_t k = engine::kind_index(row.module_kind());
                benchmark::DoNotOptimize(ui::draw_effect_screen(region, row.module_kind(), modules[k], accents[k],
                                                                activity, true, 82.0f, false, 48000));
            }
        });
    };
    frame();  // fonts baked
    frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_FrameOfAllCardScreens)->Unit(benchmark::kMicrosecond);

}  // namespace
