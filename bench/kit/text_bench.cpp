/*
 * Times elide_text on one label in two situations, too wide for its space and fitting with room to
 * spare. Fonts are defined and the label measured before the loop, so the limit follows the font's
 * real metrics.
 */
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/text/text_layout.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tv::kit;

// A 40-character label shortened to about half its width, as chain strips and fact rows do.
void BM_ElideLabel40(benchmark::State& state) {
    Context context;
    kit_font_definitions(context);
    const std::string label = "Stereo tape echo with wow and flutter 01";
    const FontId font{12.5f, std::string(family_proportional)};
    const float max = text_width(context.fonts(), label, font) * 0.5f;
    for (auto _ : state) benchmark::DoNotOptimize(elide_text(context.fonts(), label, font, max));
}
BENCHMARK(BM_ElideLabel40);

// The counterpart of BM_ElideLabel40 with the same label and font, for the case where nothing has
// to be cut.
void BM_ElideLabel40Fits(benchmark::State& state) {
    Context context;
    kit_font_definitions(context);
    const std::string label = "Stereo tape echo with wow and flutter 01";
    const FontId font{12.5f, std::string(family_proportional)};
    // Ten units above the measured width, so that rounding cannot tip the label into being
    // shortened.
    const float max = text_width(context.fonts(), label, font) + 10.0f;
    for (auto _ : state) benchmark::DoNotOptimize(elide_text(context.fonts(), label, font, max));
}
BENCHMARK(BM_ElideLabel40Fits);

}  // namespace
