#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"
#include "graph_builders.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::make_node;

NodeKind kind_for(NodeKindId id) {
    switch (id) {
        case NodeKindId::Biquad: return NodeKind::biquad(0);
        case NodeKindId::Echo: return NodeKind::echo(500.0f);
        case NodeKindId::Drive: return NodeKind::drive(0);
        case NodeKindId::Phaser: return NodeKind::phaser(6);
        case NodeKindId::Expander: return NodeKind::expander(2);
        default: return NodeKind::of(id);
    }
}

// Every kind in one serial chain after the stereo input.
GraphDocument every_kind_chain() {
    std::vector<GraphNode> nodes;
    std::uint32_t previous = 0;
    for (std::size_t k = 1; k < node_kind_count; ++k) {
        const auto id = static_cast<NodeKindId>(k);
        const auto identity = static_cast<std::uint32_t>(nodes.size() + 1);
        nodes.push_back(make_node(kind_for(id), identity, {{previous, 1.0}}));
        previous = identity;
    }
    return document_with(std::move(nodes), previous);
}

// One second of noise then one of silence through every kind, at the edges and
// the usual rates: building takes exactly the planned storage, frames allocate
// nothing and the output stays finite.
TEST(EveryNodeKind, ChainRunsAtEveryRate) {
    const GraphDocument doc = every_kind_chain();
    ASSERT_EQ(doc.nodes.size(), node_kind_count);  // with the stereo input
    for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        auto compiled = compile_graph(doc, fs);
        ASSERT_TRUE(compiled.has_value()) << fs << " " << compiled.error().debug_string();
        GraphRuntime runtime;
        {
            tv::test::AllocationCounter counter;
            runtime = build_graph_runtime(*compiled);
            EXPECT_EQ(counter.bytes(), compiled->storage.bytes) << fs;
            EXPECT_EQ(counter.allocations(), compiled->storage.allocations) << fs;
        }
        const auto n = static_cast<std::size_t>(fs);
        const auto noise = tv::fx::test::white_noise(n, 0.5f, 11);
        tv::test::AllocationCounter counter;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const float x = i < n ? noise[i] : 0.0f;
            const StereoFrame y = process_graph_frame(runtime, x, -0.5f * x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << fs << " frame " << i;
        }
        runtime.reset();
        EXPECT_EQ(counter.allocations(), 0u) << fs;
    }
}

}  // namespace
}  // namespace tv::fx
