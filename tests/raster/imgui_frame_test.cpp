/*
 * Runs real ImGui widgets without a window through the adapter and the renderer. ui.frame() gives
 * ImDrawData, convert turns that into a FrameInput with primitives and texture changes, and render
 * draws those into a Surface over a pixel vector. Adapter and renderer keep state between frames,
 * such as whether the atlas was already sent, so each sequence of frames reuses one of each.
 */
#include "raster/imgui_frame.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "raster/pixel.hpp"
#include "simd_levels.hpp"
#include "tv_test/imgui_widgets.hpp"

namespace tv::raster {
namespace {

std::vector<std::uint32_t> render_widgets(SimdLevel level, int threads, int variant_frames) {
    tv::test::HeadlessWidgets ui(400, 300, 1.0f);
    ImGuiFrameAdapter adapter;
    // Declared before the renderer, which is given a pointer to it, so the pool is destroyed after
    // the renderer.
    JobPool pool(static_cast<std::size_t>(threads));
    Renderer renderer(false, level);
    renderer.set_job_pool(&pool);
    std::vector<std::uint32_t> pixels(400 * 300, 0);
    // The bound is inclusive: variant_frames = 1 draws frames 0 and 1 into the same pixels, so the
    // second render updates an existing picture.
    for (int f = 0; f <= variant_frames; ++f) {
        FrameInput input;
        adapter.convert(ui.frame(f), ui.atlas(), input);
        Surface s(pixels.data(), pixels.size(), 400, 300);
        renderer.render(s, input.primitives, input.textures, input.pixels_per_point);
    }
    return pixels;
}

TEST(ImGuiFrame, RealWidgetsGiveIdenticalPixelsAtEveryLevelAndThreadCount) {
    const auto reference = render_widgets(SimdLevel::Scalar, 1, 1);
    std::size_t drawn = 0;
    // Guards against blank pictures agreeing with each other: more than 108000 of the 120000
    // pixels must have an alpha of at least 200.
    for (std::uint32_t p : reference) drawn += alpha_of(p) >= 200;
    EXPECT_GT(drawn, reference.size() * 9 / 10);  // the panels fill the frame
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        for (int threads : {1, 4}) {
            EXPECT_EQ(render_widgets(level, threads, 1), reference) << simd_level_name(level) << " " << threads;
        }
    }
}

TEST(ImGuiFrame, ConvertsCommandsAtlasAndColours) {
    tv::test::HeadlessWidgets ui(320, 200, 2.0f);
    ImGuiFrameAdapter adapter;
    FrameInput input;
    ImDrawData& data = ui.frame();
    adapter.convert(data, ui.atlas(), input);
    EXPECT_EQ(input.pixels_per_point, 2.0f);
    ASSERT_EQ(input.textures.set.size(), 1u);
    const ImageDelta& atlas = input.textures.set[0].second;
    EXPECT_EQ(input.textures.set[0].first, (TextureId{TextureId::kManaged, 0}));
    // Texels are premultiplied: no colour channel above alpha.
    for (std::uint32_t t : atlas.pixels) ASSERT_LE(channel_of(t, 0), alpha_of(t));
    std::size_t commands = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) commands += data.CmdLists[l]->CmdBuffer.Size;
    EXPECT_EQ(input.primitives.size(), commands);
    for (const auto& p : input.primitives) {
        const Mesh* m = std::get_if<Mesh>(&p.primitive);
        ASSERT_NE(m, nullptr);
        // Indices must fit the primitive's own vertices, although ImGui shares one vertex buffer
        // among the commands of a list.
        for (std::uint32_t i : m->indices) ASSERT_LT(i, m->vertices.size());
        for (const Vertex& v : m->vertices) ASSERT_LE(channel_of(v.colour, 1), alpha_of(v.colour));
    }
    // The atlas is uploaded once, not every frame.
    adapter.convert(ui.frame(), ui.atlas(), input);
    // The same FrameInput is passed again, so convert must also clear the entry left by the
    // previous call.
    EXPECT_TRUE(input.textures.set.empty());
    adapter.invalidate_atlas();
    adapter.convert(ui.frame(), ui.atlas(), input);
    EXPECT_EQ(input.textures.set.size(), 1u);
}

TEST(ImGuiFrame, EditingOneWidgetKeepsTheOtherPrimitivesCached) {
    tv::test::HeadlessWidgets ui(400, 300, 1.0f);
    ImGuiFrameAdapter adapter;
    Renderer renderer(false);
    std::vector<std::uint32_t> pixels(400 * 300, 0);
    Surface s(pixels.data(), pixels.size(), 400, 300);
    FrameInput input;
    // ImGui settles its windows over the first frames.
    for (int f = 0; f < 3; ++f) {
        adapter.convert(ui.frame(0), ui.atlas(), input);
        renderer.render(s, input.primitives, input.textures, 1.0f);
    }
    adapter.convert(ui.frame(0), ui.atlas(), input);
    renderer.render(s, input.primitives, input.textures, 1.0f);
    // The first render had to build layers, so a zero here means the counters describe the latest
    // render alone.
    EXPECT_EQ(renderer.counters().new_layers, 0u);
    EXPECT_EQ(renderer.counters().composed_tiles, 0u);
    const auto unchanged = pixels;
    adapter.convert(ui.frame(3), ui.atlas(), input);
    renderer.render(s, input.primitives, input.textures, 1.0f);
    // Only the edited panel's commands are drawn again.
    EXPECT_GT(renderer.counters().new_layers, 0u);
    EXPECT_LT(renderer.counters().new_layers, input.primitives.size());
    EXPECT_NE(pixels, unchanged);
    // The bottom right pixel, index 119999, must not change with the edit.
    EXPECT_EQ(pixels[299 * 400 + 399], unchanged[299 * 400 + 399]);
}

}  // namespace
}  // namespace tv::raster
