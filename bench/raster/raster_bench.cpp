// Pixel throughput of the row operations and span writers per level, over one
// 1180-pixel row and one 64 x 64 tile, beside a memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/color.hpp"
#include "raster/span_writers.hpp"
#include "raster/texture.hpp"

namespace {

using namespace tv::raster;

// A pixel area to work over. The row is one long run of 1,180 pixels and the tile is 64 short
// ones, 4,096 in all, which brings out the cost of starting each row.
struct Shape {
    const char* name;
    std::size_t width;
    std::size_t height;
};
constexpr Shape kShapes[] = {{"row1180", 1180, 1}, {"tile64", 64, 64}};
constexpr SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2};

// Random words from a fixed seed, so each run of the benchmark blends the same pixels and results
// can be compared.
std::vector<std::uint32_t> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> out(n);
    for (auto& w : out) w = rng();
    return out;
}

// Gives throughput per pixel, so shapes of different sizes compare directly. For example, 250,000
// passes over the 4,096-pixel tile in one second are 1,024 Mpixel/s.
void report(benchmark::State& state, const Shape& shape) {
    const double pixels = static_cast<double>(shape.width * shape.height);
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void memset_same_bytes(benchmark::State& state, Shape shape) {
    std::vector<std::uint32_t> dst(shape.width * shape.height);
    for (auto _ : state) {
        std::memset(dst.data(), 0x7F, dst.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

void blend_rows_level(benchmark::State& state, Shape shape, SimdLevel level) {
    const auto src = noise(shape.width * shape.height, 1);
    // The destination is not reset between iterations: each pass blends onto the result of the one
    // before, which keeps a copy out of the timing.
    std::vector<std::uint32_t> dst = noise(src.size(), 2);
    const RowBlock block{src, shape.width, 0, dst, shape.width, 0, shape.width, shape.height};
    for (auto _ : state) {
        blend_rows(level, block);
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

void blend_tinted_rows(benchmark::State& state, Shape shape, SimdLevel level) {
    const auto src = noise(shape.width * shape.height, 1);
    std::vector<std::uint32_t> dst = noise(src.size(), 2);
    for (auto _ : state) {
        for (std::size_t r = 0; r < shape.height; ++r) {
            const std::span<const std::uint32_t> s(src.data() + r * shape.width, shape.width);
            const std::span<std::uint32_t> d(dst.data() + r * shape.width, shape.width);
            // There are only two paths here, and a level other than Avx2 takes the plain function.
            // That is why register_all leaves Sse41 out: it would time the same code under a
            // second name.
            if (level == SimdLevel::Avx2) {
                blend_tinted_row_avx2(s, d, 0xC0FFEE80u);
            } else {
                blend_tinted_row(s, d, 0xC0FFEE80u);
            }
        }
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

void gradient_rows(benchmark::State& state, Shape shape, SimdLevel level) {
    std::vector<std::uint32_t> dst = noise(shape.width * shape.height, 2);
    for (auto _ : state) {
        for (std::size_t r = 0; r < shape.height; ++r) {
            // Built anew for each row, so that each starts from the same gradient values whatever
            // the span call does with its state.
            GradientState g{{0.0005f, -0.0003f, 0.0002f, 0.0f}, {0.1f, 0.8f, 0.4f, 0.7f}};
            blend_gradient_span(level, {dst.data() + r * shape.width, shape.width}, 0xFFFFFFFFu, g);
        }
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

using Writer = void (*)(SimdLevel, SubpixelPrecision, Surface&, const TriangleJob&);

// Two triangles covering the shape exactly, drawn by one span writer.
void span_writer(benchmark::State& state, Shape shape, SimdLevel level, Writer writer, bool opaque) {
    std::vector<std::uint32_t> pixels = noise(shape.width * shape.height, 3);
    Surface surface(pixels.data(), pixels.size(), shape.width, shape.height);
    TextureStore store(false);
    // The 256 noise words fill the 16 by 16 texture exactly; the two sizes must stay in step.
    const std::pair<TextureId, ImageDelta> up{TextureId{}, ImageDelta{16, 16, noise(256, 4), {1, 0, 1, 0}, {}}};
    // The upload has to come before store.find below, which looks up the slot of this same texture
    // id.
    store.update_textures({&up, 1});
    const auto w = static_cast<float>(shape.width);
    const auto h = static_cast<float>(shape.height);
    // Writers that blend get half-transparent vertex colours, and the opaque ones get full alpha.
    // The tint and solid colour below follow the same flag.
    const float alpha = opaque ? 1.0f : 0.5f;
    TriangleJob a;
    a.clip = ClipRect{0, 0, std::int64_t(shape.width), std::int64_t(shape.height)};
    a.colours = {Lanes{1, 0, 0, alpha}, Lanes{0, 1, 0, alpha}, Lanes{0, 0, 1, alpha}};
    a.texel = 0xFFFFFFFFu;
    a.tint = opaque ? 0xFFFFFFFFu : 0x80808080u;
    a.solid = opaque ? 0xFF336699u : 0x80224466u;
    a.slot = store.find(TextureId{});
    // Copied before the geometry is set, so b shares the clip, colours, texture slot and tint. A
    // shared field set on a after this line would not reach b.
    TriangleJob b = a;
    // Triangle a takes the top-left half and b the bottom-right one. They meet along the diagonal
    // from (w, 0) to (0, h) and wind the same way, and the texture coordinates match along that
    // edge.
    a.positions = {Point{0, 0}, Point{w, 0}, Point{0, h}};
    a.uvs = {Point{0, 0}, Point{1, 0}, Point{0, 1}};
    b.positions = {Point{w, 0}, Point{w, h}, Point{0, h}};
    b.uvs = {Point{1, 0}, Point{1, 1}, Point{0, 1}};
    for (auto _ : state) {
        // Both halves are drawn in each iteration, so the work matches the full width times height
        // that report counts.
        writer(level, SubpixelPrecision::Fine, surface, a);
        writer(level, SubpixelPrecision::Fine, surface, b);
        benchmark::ClobberMemory();
    }
    report(state, shape);
}

// Ties a span writer to its benchmark name and to the kind of input it is given; opaque selects
// full or half alpha in span_writer.
struct NamedWriter {
    const char* name;
    Writer writer;
    bool opaque;
};
constexpr NamedWriter kWriters[] = {
    {"fill_span_solid", fill_span_solid, true},       {"blend_span_solid", blend_span_solid, false},
    {"shade_span_opaque", shade_span_opaque, true},   {"shade_span_blend", shade_span_blend, false},
    {"texture_span_blend", texture_span_blend, false}, {"texture_shade_span", texture_shade_span, false},
};

// Registers the combinations by hand, since they depend on which levels the processor supports.
// Names join operation, shape and level with slashes, so a filter can pick out one shape or level.
// The memset has no level and is registered once per shape.
int register_all() {
    for (const Shape& shape : kShapes) {
        const std::string suffix = std::string("/") + shape.name;
        benchmark::RegisterBenchmark(("memset" + suffix).c_str(), memset_same_bytes, shape);
        for (SimdLevel level : kLevels) {
            // Running instructions that the processor lacks would end the whole program, so such
            // levels are not registered.
            if (!simd_level_supported(level)) continue;
            const std::string tail = suffix + "/" + simd_level_name(level);
            benchmark::RegisterBenchmark(("blend_over_rows" + tail).c_str(), blend_rows_level, shape, level);
            benchmark::RegisterBenchmark(("blend_gradient_span" + tail).c_str(), gradient_rows, shape, level);
            if (level != SimdLevel::Sse41) {
                benchmark::RegisterBenchmark(("blend_tinted_row" + tail).c_str(), blend_tinted_rows, shape, level);
            }
            for (const NamedWriter& w : kWriters) {
                // The library keeps its own copy of the name, so a temporary string is enough
                // here.
                benchmark::RegisterBenchmark((w.name + tail).c_str(), span_writer, shape, level, w.writer, w.opaque);
            }
        }
    }
    return 0;
}

// Initialising this constant runs register_all before main starts, so the benchmarks are already
// registered when the runner looks for them. The value itself is not used.
const int registered = register_all();

}  // namespace
