// The plug-in editor's frame as its worker draws it, through the CPU renderer at
// 1180 x 760: cold (a fresh renderer rasterises everything), one control changed (the
// master level moves) and unchanged, at 1 and 4 threads. The editor sends the renderer's
// own frame, so the frames here are drawn as it draws them, with nothing copied out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "editor/editor_painter.hpp"
#include "editor/image_bands.hpp"
#include "kit/context.hpp"
#include "raster/imgui_frame.hpp"
#include "raster/mesh.hpp"
#include "raster/renderer.hpp"

namespace {

using namespace tv;

constexpr std::uint32_t kW = 1180, kH = 760;

// The plug-in's side, fixed: a default rack whose master level the bench moves.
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

struct Frames {
    Frames() {
        // Nothing of the bench may touch the player's own settings or rigs.
        const auto home = std::filesystem::temp_directory_path() / "tv-editor-bench";
        ::setenv("TESSARVOLIND_DATA_HOME", home.c_str(), 1);
        link = std::make_shared<StillLink>();
        painter = std::make_unique<editor::EditorPainter>(link, nullptr, editor::ShellDrawer{});
        // The kit measures, then bakes fonts over the first frames.
        for (int i = 0; i < 6; ++i) draw(first);
        draw(same);
        link->state.rack.master.level_db = -7.5f;
        link->state.meters.output_db = -18.0f;
        draw(changed);
    }
    void draw(raster::FrameInput& out) {
        kit::FrameInput input;
        input.time = (clock += 0.016);
        input.viewport.size = {float(kW), float(kH)};
        context.run_frame(input, [&](kit::Context& c) {
            painter->prepare_frame(c);
            painter->sync(c);
        });
        adapter.invalidate_atlas();  // every captured frame carries the atlas, as a first frame does
        context.read_drawn_frame([&](const ImDrawData& d, ImFontAtlas& a) { adapter.convert(d, a, out); });
    }
    kit::Context context;
    std::shared_ptr<StillLink> link;
    std::unique_ptr<editor::EditorPainter> painter;
    raster::ImGuiFrameAdapter adapter;
    raster::FrameInput first, same, changed;
    double clock = 0.0;
};

// TV_EDITOR_BENCH_PIXELS=<file> writes the pixels of every case (cold, then a warm
// renderer through the changed and the unchanged frame, at 1 and 4 threads), so that two
// builds of the renderer can be compared byte for byte; with TV_EDITOR_BENCH_LAYERED set,
// cold frames are drawn layer by layer instead of straight into their tiles.
void write_pixels(Frames& f, const char* path) {
    const bool layered = std::getenv("TV_EDITOR_BENCH_LAYERED") != nullptr;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return;
    const raster::TexturesDelta none;
    for (int threads : {1, 4}) {
        raster::JobPool arena(static_cast<std::size_t>(threads));
        for (const raster::FrameInput* input : {&f.first, &f.same, &f.changed}) {
            std::vector<std::uint32_t> pixels(kW * kH, 0xFF202020u);
            {
                raster::Renderer r(true);
                r.set_job_pool(&arena);
                r.set_direct_frames(!layered);
                raster::Surface s(pixels.data(), pixels.size(), kW, kH);
                const auto write = [&](const raster::Renderer& done) {
                    std::fwrite(pixels.data(), 4, pixels.size(), out);
                    const std::size_t tiles[2] = {done.counters().composed_tiles, done.counters().copied_tiles};
                    std::fwrite(tiles, sizeof tiles, 1, out);
                };
                r.render(s, input->primitives, f.first.textures, input->pixels_per_point);
                write(r);
                r.render(s, f.changed.primitives, none, f.changed.pixels_per_point);
                write(r);
                r.render(s, f.same.primitives, none, f.same.pixels_per_point);
                write(r);
            }
        }
    }
    std::fclose(out);
}

Frames& frames() {
    static Frames f;
    static const bool written = [] {
        if (const char* path = std::getenv("TV_EDITOR_BENCH_PIXELS")) write_pixels(f, path);
        return true;
    }();
    (void)written;
    return f;
}

// The shell's triangles, and how many of them the walk takes in pairs as rectangles.
struct Shape {
    std::size_t triangles = 0;
    std::size_t rectangle_pairs = 0;
};

Shape shape_of(const raster::FrameInput& input) {
    Shape out;
    std::vector<raster::MeshStep> steps;
    for (const raster::ClippedPrimitive& p : input.primitives) {
        const auto* mesh = std::get_if<raster::Mesh>(&p.primitive);
        if (mesh == nullptr) continue;
        const auto prepared = raster::prepare_mesh(*mesh, true, input.pixels_per_point);
        if (!prepared) continue;
        out.triangles += prepared->mesh.indices.size() / 3;
        raster::plan_mesh(prepared->mesh, raster::Point{0, 0}, steps);
        for (const raster::MeshStep& step : steps) out.rectangle_pairs += step.quad ? 1 : 0;
    }
    return out;
}

void report(benchmark::State& state) {
    static const Shape shape = shape_of(frames().same);
    state.counters["primitives"] = static_cast<double>(frames().same.primitives.size());
    state.counters["triangles"] = static_cast<double>(shape.triangles);
    state.counters["rectangle_pairs"] = static_cast<double>(shape.rectangle_pairs);
}

void editor_cold(benchmark::State& state) {
    Frames& f = frames();
    raster::JobPool arena(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto r = std::make_unique<raster::Renderer>(true);
        r->set_job_pool(&arena);
        // Second argument 0: every layer rasterised whole, as before the band split.
        if (state.range(1) == 0) r->set_split_threshold(std::numeric_limits<std::size_t>::max());
        r->render_frame_tiles(kW, kH, f.same.primitives, f.same.textures, f.same.pixels_per_point);
        benchmark::ClobberMemory();
        // The renderer goes when the editor closes, not in its first frame.
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(editor_cold)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// Cold frames with the atlas already uploaded: the target alternates between two heights,
// and every resize empties the layer cache, so each frame rasterises and composes anew.
// Second argument 0: drawn layer by layer, as before frames were drawn straight into tiles.
void editor_cold_resident(benchmark::State& state) {
    Frames& f = frames();
    raster::JobPool arena(static_cast<std::size_t>(state.range(0)));
    raster::Renderer r(true);
    r.set_job_pool(&arena);
    r.set_direct_frames(state.range(1) != 0);
    r.render_frame_tiles(kW, kH + 1, f.same.primitives, f.same.textures, f.same.pixels_per_point);
    const raster::TexturesDelta none;
    bool flip = false;
    for (auto _ : state) {
        const std::uint32_t h = flip ? kH + 1 : kH;
        flip = !flip;
        r.render_frame_tiles(kW, h, f.same.primitives, none, f.same.pixels_per_point);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(editor_cold_resident)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// The font atlas upload alone, which every cold frame carries.
void editor_atlas_upload(benchmark::State& state) {
    Frames& f = frames();
    std::vector<std::uint32_t> pixels(kW * kH);
    for (auto _ : state) {
        raster::Renderer r(true);
        raster::Surface s(pixels.data(), pixels.size(), kW, kH);
        r.render(s, {}, f.same.textures, f.same.pixels_per_point);
        benchmark::ClobberMemory();
    }
    state.counters["atlas_px"] = f.same.textures.set.empty() ? 0.0 : double(f.same.textures.set[0].second.width * f.same.textures.set[0].second.height);
}
BENCHMARK(editor_atlas_upload)->Unit(benchmark::kMillisecond)->UseRealTime();

void editor_warm(benchmark::State& state, bool change) {
    Frames& f = frames();
    raster::JobPool arena(static_cast<std::size_t>(state.range(0)));
    raster::Renderer r(true);
    r.set_job_pool(&arena);
    // The editor sends the renderer's own frame, so a warm frame copies nothing out.
    r.render_frame_tiles(kW, kH, f.first.primitives, f.first.textures, f.first.pixels_per_point);
    const raster::TexturesDelta none;
    bool flip = false;
    // What the editor's window would be sent: the changed tiles' rectangles, nothing for a
    // frame whose picture is the last one's.
    std::uint64_t sent_bytes = 0, frames = 0, skipped = 0;
    for (auto _ : state) {
        const raster::FrameInput& input = change && flip ? f.changed : f.same;
        flip = !flip;
        r.render_frame_tiles(kW, kH, input.primitives, none, input.pixels_per_point);
        benchmark::ClobberMemory();
        const auto rects = editor::flagged_tile_rects(r.tile_flags(), r.tiles_x(), r.tiles_y(),
                                                      static_cast<std::uint32_t>(raster::TILE_SIZE), kW, kH,
                                                      raster::Renderer::kDirty);
        std::uint64_t bytes = 0;
        for (const auto& rect : rects) bytes += std::uint64_t(rect.width) * rect.height * 4;
        sent_bytes += bytes;
        skipped += rects.empty() ? 1 : 0;
        ++frames;
    }
    report(state);
    const double n = frames > 0 ? double(frames) : 1.0;
    // With a change, every other frame is the changed one and every other goes back.
    state.counters["sent_bytes_per_frame"] = double(sent_bytes) / n;
    state.counters["sent_share_of_window"] = double(sent_bytes) / n / (double(kW) * kH * 4);
    state.counters["frames_skipped"] = double(skipped) / n;
}

// The first frame with a control changed after a cold one, which composes its dirty tiles
// from the layers the cold frame left. Second argument 0: the cold frame drawn layer by layer.
void editor_change_after_cold(benchmark::State& state) {
    Frames& f = frames();
    raster::JobPool arena(static_cast<std::size_t>(state.range(0)));
    const raster::TexturesDelta none;
    for (auto _ : state) {
        state.PauseTiming();
        auto r = std::make_unique<raster::Renderer>(true);
        r->set_job_pool(&arena);
        r->set_direct_frames(state.range(1) != 0);
        r->render_frame_tiles(kW, kH, f.same.primitives, f.same.textures, f.same.pixels_per_point);
        state.ResumeTiming();
        r->render_frame_tiles(kW, kH, f.changed.primitives, none, f.changed.pixels_per_point);
        benchmark::ClobberMemory();
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(editor_change_after_cold)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void editor_one_control_changed(benchmark::State& state) { editor_warm(state, true); }
void editor_unchanged(benchmark::State& state) { editor_warm(state, false); }
BENCHMARK(editor_one_control_changed)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(editor_unchanged)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
