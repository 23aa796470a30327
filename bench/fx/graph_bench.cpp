/*
 * Measures whole effect graphs rather than single kernels. Each benchmark describes its graph as a
 * document of nodes linked by identity, compiles it for 48 kHz, and times stereo buffers passing
 * through the resulting runtime. The compile result is tested before it is dereferenced, and a
 * failure is reported as a skipped benchmark. Building and compiling happen before the timed loop,
 * so they do not count.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fx/graph/runtime.hpp"

namespace {

using namespace tv::fx;

// Builds a node with a single input at gain 1.0. The source is the identity of the node that feeds
// it; both graphs pass 0 for their first node, a number no node here uses as its identity.
GraphNode node(NodeKind kind, std::uint32_t identity, std::uint32_t source, std::map<std::uint8_t, double> params) {
    GraphNode n;
    n.kind = kind;
    n.identity = identity;
    n.parameters = std::move(params);
    return std::move(n).with_input(source, 1.0);
}

// A small equaliser chain: balance, four bands and an output gain, frames per second.
void BM_GraphFrameEqChain(benchmark::State& state) {
    GraphDocument doc;
    // Every node names the one before it as its source, 0 to 1 to 2 and on to 6. Inserting a node
    // means renumbering the sources after it, and the output if the last one changes.
    doc.nodes.push_back(node(NodeKind::of(NodeKindId::GainBalance), 1, 0, {{1, 0.1}}));
    doc.nodes.push_back(node(NodeKind::biquad(4), 2, 1, {{2, 80.0}}));
    doc.nodes.push_back(node(NodeKind::biquad(1), 3, 2, {{2, 200.0}, {3, 3.0}}));
    doc.nodes.push_back(node(NodeKind::biquad(0), 4, 3, {{2, 1500.0}, {3, -4.0}}));
    doc.nodes.push_back(node(NodeKind::biquad(2), 5, 4, {{2, 6000.0}, {3, 2.0}}));
    doc.nodes.push_back(node(NodeKind::of(NodeKindId::Gain), 6, 5, {{0, 0.8}}));
    doc.output = 6;
    auto runtime = compile_graph_runtime(doc, 48000.0f);
    if (!runtime) {
        state.SkipWithError("graph did not compile");
        // Returning here keeps the code below from dereferencing an empty runtime.
        return;
    }
    std::vector<float> left(512), right(512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = std::sin(0.01f * static_cast<float>(i));
        right[i] = -left[i];
    }
    for (auto _ : state) {
        process_graph_block(*runtime, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(left.size()));
}
BENCHMARK(BM_GraphFrameEqChain);

// A lone plate node, frame by frame (arg 0) or in blocks of 128 (arg 1), against the
// reverb's own frames in reverb_bench: frames per second of a steady signal.
void BM_GraphPlateNode(benchmark::State& state) {
    GraphDocument doc;
    doc.nodes.push_back(node(NodeKind::of(NodeKindId::PlateReverb), 1, 0, {}));
    doc.output = 1;
    auto runtime = compile_graph_runtime(doc, 48000.0f);
    if (!runtime) {
        state.SkipWithError("graph did not compile");
        return;
    }
    std::vector<float> left(128), right(128);
    std::uint32_t seed = 7;
    // The registered argument picks the path: 0 for single frames, 1 for whole blocks.
    const bool blocks = state.range(0) != 0;
    for (auto _ : state) {
        // Fresh noise is generated inside the timed loop on both paths, so it adds the same
        // overhead to each and the comparison holds.
        for (std::size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The shift keeps the top 24 bits, which a float holds exactly. Scaling by 2^-24 gives
            // [0, 1) and the offset [-0.5, 0.5), so a shifted value of 0x800000 becomes 0.
            left[i] = right[i] = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        }
        if (blocks) {
            process_graph_block(*runtime, left, right);
        } else {
            for (std::size_t i = 0; i < left.size(); ++i) {
                const StereoFrame y = process_graph_frame(*runtime, left[i], right[i]);
                left[i] = y.left;
                right[i] = y.right;
            }
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * left.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphPlateNode)->Arg(0)->Arg(1);

}  // namespace
