#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/node_dispatch.hpp"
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

// Every kind this build can run, in one serial chain after the stereo input.
GraphDocument every_kind_chain(std::vector<NodeKindId>& missing) {
    std::vector<GraphNode> nodes;
    std::uint32_t previous = 0;
    for (std::size_t k = 1; k < node_kind_count; ++k) {
        const auto id = static_cast<NodeKindId>(k);
        if (!node_kind_has_kernel(id)) {
            missing.push_back(id);
            continue;
        }
        const auto identity = static_cast<std::uint32_t>(nodes.size() + 1);
        nodes.push_back(make_node(kind_for(id), identity, {{previous, 1.0}}));
        previous = identity;
    }
    return document_with(std::move(nodes), previous);
}

TEST(EveryNodeKind, RoomPitchAndResonanceKindsHaveKernels) {
    for (NodeKindId id : {NodeKindId::Room, NodeKindId::AcousticRoom, NodeKindId::EnvelopeFilter,
                          NodeKindId::Octave, NodeKindId::StereoDetune, NodeKindId::Resonance}) {
        EXPECT_TRUE(node_kind_has_kernel(id)) << node_kind_name(id);
    }
}

// One second of noise then one of silence through every kind, at the edges and
// the usual rates: building takes exactly the planned storage, frames allocate
// nothing and the output stays finite.
TEST(EveryNodeKind, ChainRunsAtEveryRate) {
    std::vector<NodeKindId> missing;
    const GraphDocument doc = every_kind_chain(missing);
    for (NodeKindId id : missing) std::printf("no kernel in this build yet: %s\n", std::string(node_kind_name(id)).c_str());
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
