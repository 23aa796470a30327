/*
 * Checks the path from a graph document to a compiled graph: validation, run order, latency
 * planning, the history budget and the binding of parameters to a sample rate. Validation turns
 * node identities into document indices, and the later stages work from that result, so a faulty
 * document is reported before a bad sample rate or an exceeded budget. Documents are built by
 * small helpers that wire nodes by identity, mostly behind a stereo input with identity 0 at index
 * 0. The failing cases compare the exact error, and many carry two faults at once to pin which
 * check speaks first.
 */
#include "fx/graph/compile.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fx/graph/node_dispatch.hpp"
#include "graph_builders.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::gain_node;
using test::make_node;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();

GraphError invalid(const char* text) { return GraphError::invalid(text); }

// Inputs can be given although a stereo input may not have any; that lets a test build the illegal
// connection.
GraphNode input_node(std::uint32_t identity = 0, std::vector<std::pair<std::uint32_t, double>> inputs = {}) {
    return make_node(NodeKind::of(NodeKindId::StereoInput), identity, std::move(inputs));
}

// Unlike document_with, this adds no stereo input, so a test can leave it out, give it another
// identity or pass no nodes at all. The default version 18 is the newest one these tests accept.
GraphDocument nodes_only(std::vector<GraphNode> nodes, std::uint32_t output, std::uint32_t version = 18) {
    GraphDocument doc;
    doc.nodes = std::move(nodes);
    doc.output = output;
    doc.version = version;
    return doc;
}

// The document is held by value, so the ones built inside the table live as long as the loop that
// validates them.
struct ValidationCase {
    const char* name;
    GraphDocument doc;
    GraphError error;
};

TEST(GraphValidation, EveryInvalidTextAndItsPrecedence) {
    const GraphNode in = input_node();
    // Rows with two faults fix the order of the checks. The document version comes before the node
    // count; then, node by node, the node's version, its identity and its parameters; then the
    // number of inputs before the output. For example, a StereoBus with identity 0 in a version 1
    // document is both too new and a duplicate, and the version error must win. A connection with
    // gain -5 from unknown node 99 must report the gain.
    const ValidationCase cases[] = {
        {"duplicate identity", document_with({gain_node(0, {{0, 1.0}})}, 0), invalid("duplicate node identity")},
        {"duplicate identity before the second node's parameters",
         document_with({make_node(NodeKind::of(NodeKindId::Gain), 0, {{0, 1.0}}, {{0, 9.0}})}, 0),
         invalid("duplicate node identity")},
        {"first node's parameters before a later duplicate",
         nodes_only({make_node(NodeKind::of(NodeKindId::Gain), 3, {}, {{0, 9.0}}), input_node(3)}, 3),
         invalid("physical parameter outside domain")},
        {"echo capacity below 1", document_with({make_node(NodeKind::echo(0.5f), 1, {{0, 1.0}})}, 1),
         invalid("echo capacity must be1..=5000ms")},
        {"echo capacity above 5000", document_with({make_node(NodeKind::echo(5000.5f), 1, {{0, 1.0}})}, 1),
         invalid("echo capacity must be1..=5000ms")},
        {"echo capacity NaN", document_with({make_node(NodeKind::echo(nanf), 1, {{0, 1.0}})}, 1),
         invalid("echo capacity must be1..=5000ms")},
        {"phaser with one stage", document_with({make_node(NodeKind::phaser(1), 1, {{0, 1.0}})}, 1),
         invalid("phaser stages must be 2..=12")},
        {"phaser with 13 stages", document_with({make_node(NodeKind::phaser(13), 1, {{0, 1.0}})}, 1),
         invalid("phaser stages must be 2..=12")},
        {"biquad band type 5", document_with({make_node(NodeKind::biquad(5), 1, {{0, 1.0}})}, 1),
         invalid("biquad band type must be 0..=4")},
        {"drive curve 4", document_with({make_node(NodeKind::drive(4), 1, {{0, 1.0}})}, 1),
         invalid("drive curve must be 0..=3")},
        {"expander mode 4", document_with({make_node(NodeKind::expander(4), 1, {{0, 1.0}})}, 1),
         invalid("expander lookahead mode must be 0..=3")},
        {"foreign parameter id", document_with({make_node(NodeKind::of(NodeKindId::Gain), 1, {{0, 1.0}}, {{1, 0.0}})}, 1),
         invalid("parameter does not belong to node")},
        {"parameter on the stereo input", nodes_only({make_node(NodeKind::of(NodeKindId::StereoInput), 0, {}, {{0, 1.0}})}, 0),
         invalid("parameter does not belong to node")},
        {"gain on a low-pass band",
         document_with({make_node(NodeKind::biquad(3), 1, {{0, 1.0}}, {{3, 0.0}})}, 1),
         invalid("parameter does not belong to node")},
        {"ascending ids: foreign id 3 before out-of-range delay",
         document_with({make_node(NodeKind::echo(200.0f), 1, {{0, 1.0}}, {{3, 0.0}, {5, 250.0}})}, 1),
         invalid("parameter does not belong to node")},
        {"echo delay beyond capacity",
         document_with({make_node(NodeKind::echo(200.0f), 1, {{0, 1.0}}, {{5, 250.0}})}, 1),
         invalid("physical parameter outside domain")},
        {"frequency beyond the table maximum",
         document_with({make_node(NodeKind::biquad(0), 1, {{0, 1.0}}, {{2, 172800.5}})}, 1),
         invalid("physical parameter outside domain")},
        {"NaN value", document_with({make_node(NodeKind::of(NodeKindId::Gain), 1, {{0, 1.0}}, {{0, nan}})}, 1),
         invalid("physical parameter outside domain")},
        {"fraction on a whole-number parameter",
         document_with({make_node(NodeKind::echo(500.0f), 1, {{0, 1.0}}, {{10, 0.6}})}, 1),
         invalid("physical parameter outside domain")},
        {"connection into the input", nodes_only({input_node(0, {{0, 1.0}})}, 0),
         invalid("input node cannot receive connections")},
        {"two stereo inputs", document_with({input_node(1)}, 0), invalid("graph requires exactly one stereo input")},
        {"no stereo input", nodes_only({gain_node(1, {})}, 1), invalid("graph requires exactly one stereo input")},
        {"input count before the output", nodes_only({gain_node(1, {})}, 9),
         invalid("graph requires exactly one stereo input")},
        {"unknown output", document_with({gain_node(1, {{0, 1.0}})}, 7), invalid("unknown output identity")},
        {"gain just above 4", document_with({gain_node(1, {{0, 4.0000001}})}, 1),
         invalid("connection gain outside-4..=4")},
        {"NaN gain", document_with({gain_node(1, {{0, nan}})}, 1), invalid("connection gain outside-4..=4")},
        {"gain before source", document_with({gain_node(1, {{99, -5.0}})}, 1),
         invalid("connection gain outside-4..=4")},
        {"unknown source", document_with({gain_node(1, {{0, 1.0}, {99, 1.0}})}, 1),
         invalid("unknown connection source")},
        {"self connection", document_with({gain_node(1, {{0, 1.0}, {1, 0.5}})}, 1), invalid("graph contains a cycle")},
        {"two-node cycle", document_with({gain_node(1, {{0, 1.0}, {2, 1.0}}), gain_node(2, {{1, 1.0}})}, 2),
         invalid("graph contains a cycle")},
        {"version 0", document_with({}, 0, 0), GraphError::unsupported_version()},
        {"version 4", document_with({}, 0, 4), GraphError::unsupported_version()},
        {"version 19", document_with({}, 0, 19), GraphError::unsupported_version()},
        {"version before the node count", nodes_only({}, 0, 4), GraphError::unsupported_version()},
        {"empty node list", nodes_only({}, 0), GraphError::too_large()},
        {"node newer than the document", document_with({make_node(NodeKind::of(NodeKindId::StereoBus), 1, {{0, 1.0}})}, 1, 1),
         GraphError::unsupported_version()},
        {"node version before its identity",
         document_with({make_node(NodeKind::of(NodeKindId::StereoBus), 0, {{0, 1.0}})}, 0, 1),
         GraphError::unsupported_version()},
        {"plate input diffusion in version 3",
         document_with({make_node(NodeKind::of(NodeKindId::PlateReverb), 1, {{0, 1.0}}, {{42, 0.5}})}, 1, 3),
         GraphError::unsupported_version()},
        {"stereo bus output trim in version 17",
         document_with({make_node(NodeKind::of(NodeKindId::StereoBus), 1, {{0, 1.0}}, {{3, 0.0}})}, 1, 17),
         GraphError::unsupported_version()},
    };
    for (const ValidationCase& c : cases) {
        auto result = validate_graph(c.doc);
        // This has to stop the test on a wrongly accepted document, because the next line reads an
        // error that exists only when there is no value.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().debug_string();
    }
}

TEST(GraphValidation, AcceptedVersionsAndBoundaryValues) {
    // Version 4 is missing on purpose: it lies inside the range but is refused, as the table of
    // invalid documents expects.
    for (std::uint32_t v : {1u, 2u, 3u, 5u, 6u, 12u, 17u, 18u}) {
        EXPECT_TRUE(validate_graph(document_with({gain_node(1, {{0, 1.0}})}, 1, v)).has_value()) << v;
    }
    // Values exactly on a limit are accepted: connection gains of 4 and -4, an echo delay equal to
    // its capacity, capacities of 1 and 5000 ms, and 2 or 12 phaser stages. Nodes 2 to 7 do not
    // feed output 1, which is no error.
    const GraphDocument boundaries = document_with(
        {gain_node(1, {{0, 4.0}}), gain_node(2, {{0, -4.0}, {0, -4.0}}),  // repeated sources are allowed
         make_node(NodeKind::echo(200.0f), 3, {{0, 1.0}}, {{5, 200.0}, {10, 1.0}}),
         make_node(NodeKind::echo(5000.0f), 4, {{0, 1.0}}), make_node(NodeKind::echo(1.0f), 5, {{0, 1.0}}),
         make_node(NodeKind::phaser(2), 6, {{0, 1.0}}), make_node(NodeKind::phaser(12), 7, {{0, 1.0}})},
        1);
    EXPECT_TRUE(validate_graph(boundaries).has_value());
}

// A default document already holds the stereo input with identity 0, so gain i can take node i - 1
// as its source from the start. The result has gains + 1 nodes; with 0 gains the input itself is
// the output.
GraphDocument gain_chain(std::size_t gains) {
    GraphDocument doc;
    for (std::uint32_t i = 1; i <= gains; ++i) doc.nodes.push_back(gain_node(i, {{i - 1, 1.0}}));
    doc.output = static_cast<std::uint32_t>(gains);
    return doc;
}

TEST(GraphValidation, NodeAndConnectionLimits) {
    EXPECT_TRUE(compile_graph(gain_chain(63), 48000.0f).has_value());  // 64 nodes
    // 64 gains and the input make 65 nodes, one over the limit.
    EXPECT_EQ(validate_graph(gain_chain(64)).error(), GraphError::too_large());

    // Piles parallel connections from the input onto two gains. Repeated sources are legal, so the
    // connection count can be raised without adding nodes and without meeting the node limit.
    auto fan_in = [](std::size_t first, std::size_t second) {
        GraphNode a = gain_node(1, {});
        GraphNode b = gain_node(2, {});
        // with_input is called on the moved node and hands one back, so the result must be
        // assigned for the connections to add up.
        for (std::size_t i = 0; i < first; ++i) a = std::move(a).with_input(0, 1.0);
        for (std::size_t i = 0; i < second; ++i) b = std::move(b).with_input(0, 1.0);
        return document_with({std::move(a), std::move(b)}, 2);
    };
    EXPECT_TRUE(compile_graph(fan_in(256, 0), 48000.0f).has_value());
    // The limit of 256 applies to the whole document, not to one node: 128 + 128 passes, while 128
    // + 129 = 257 fails although neither node is near 256.
    EXPECT_TRUE(validate_graph(fan_in(128, 128)).has_value());
    EXPECT_EQ(validate_graph(fan_in(257, 0)).error(), GraphError::too_large());
    EXPECT_EQ(validate_graph(fan_in(128, 129)).error(), GraphError::too_large());
    // The connection limit is checked while walking the nodes, before the input count.
    GraphDocument no_input = fan_in(257, 0);
    // Index 0 is the stereo input that document_with puts in front. Turning it into a gain gives
    // the document a second fault, a missing input, besides its 257 connections.
    no_input.nodes[0].kind = NodeKind::of(NodeKindId::Gain);
    EXPECT_EQ(validate_graph(no_input).error(), GraphError::too_large());
}

TEST(GraphValidation, ReadyNodesRunSmallestIdentityFirst) {
    // A (9) and B (2) both hang on the input: B runs first whatever the document order.
    auto graph = validate_graph(document_with({gain_node(9, {{0, 1.0}}), gain_node(2, {{0, 1.0}})}, 2));
    ASSERT_TRUE(graph.has_value());
    // The order lists document indices, not identities: index 2 is the node with identity 2 and
    // index 1 the one with identity 9.
    EXPECT_EQ(graph->order, (std::vector<std::size_t>{0, 2, 1}));

    // A sourceless node of identity 3 is ready before the input (identity 5); the
    // node fed by the input becomes ready later yet runs last despite identity 1.
    auto mixed = validate_graph(nodes_only({input_node(5), gain_node(3, {}), gain_node(1, {{5, 1.0}})}, 1));
    ASSERT_TRUE(mixed.has_value());
    // Index 1 (identity 3) runs first, then index 0 (identity 5). Only then is index 2 ready, so
    // its low identity 1 gains it nothing: identity decides among ready nodes alone.
    EXPECT_EQ(mixed->order, (std::vector<std::size_t>{1, 0, 2}));
    // The connection names identity 5, but the validated graph stores the source as index 0. The
    // output is translated the same way, from identity 1 to index 2.
    EXPECT_EQ(mixed->inputs[2], (std::vector<std::pair<std::size_t, double>>{{0, 1.0}}));
    EXPECT_EQ(mixed->output, 2u);
}

// Planning needs the document together with the validated form made from it, so the two must
// belong to the same graph. Pass only documents that validate, since the plan is made from the
// dereferenced result.
LatencyPlan latency_of(const GraphDocument& doc) {
    auto graph = validate_graph(doc);
    EXPECT_TRUE(graph.has_value());
    return plan_latency(doc, *graph);
}

TEST(GraphLatency, CompensatesParallelPaths) {
    // input -> saturation -> mix, and input -> mix directly.
    const GraphDocument doc = document_with(
        {make_node(NodeKind::of(NodeKindId::Saturation), 1, {{0, 1.0}}), gain_node(2, {{1, 1.0}, {0, 1.0}})}, 2);
    const LatencyPlan plan = latency_of(doc);
    EXPECT_EQ(plan.latency, 42u);
    // Entries follow the order of the node's inputs. The saturated path arrives 42 frames late and
    // needs no extra delay, so the direct path is held back by 42 to meet it.
    EXPECT_EQ(plan.compensation[2], (std::vector<std::uint64_t>{0, 42}));
    // A node whose inputs need no alignment has an empty list instead of a list of zeros.
    EXPECT_TRUE(plan.compensation[0].empty());
    EXPECT_TRUE(plan.compensation[1].empty());

    struct Case {
        const char* name;
        GraphDocument doc;
        std::uint64_t latency;
        std::vector<std::uint64_t> mix_compensation;  // of node index 2
    };
    // In series latencies add up: 384 for the limiter and 42 for the harmonic drive give 426. In
    // parallel the longest path sets the figure, and {240, 0} has the delay first because there
    // the dry connection is listed first. In the last row the limiter does not lead to the output,
    // so its 384 frames do not count.
    const Case cases[] = {
        {"expander mode 0 alone leaves the plan empty",
         document_with({make_node(NodeKind::expander(0), 1, {{0, 1.0}}), gain_node(2, {{1, 1.0}, {0, 1.0}})}, 2), 0, {}},
        {"expander mode 2 beside a dry path",
         document_with({make_node(NodeKind::expander(2), 1, {{0, 1.0}}), gain_node(2, {{0, 1.0}, {1, 1.0}})}, 2), 240,
         {240, 0}},
        {"limiter then harmonic drive in series",
         document_with({make_node(NodeKind::of(NodeKindId::Limiter), 1, {{0, 1.0}}),
                        make_node(NodeKind::of(NodeKindId::HarmonicDrive), 2, {{1, 1.0}})},
                       2),
         426, {}},
        {"latency measured at the output, not the deepest node",
         document_with({make_node(NodeKind::of(NodeKindId::Limiter), 1, {{0, 1.0}}), gain_node(2, {{0, 1.0}})}, 2), 0,
         {}},
    };
    for (const Case& c : cases) {
        const LatencyPlan p = latency_of(c.doc);
        EXPECT_EQ(p.latency, c.latency) << c.name;
        EXPECT_EQ(p.compensation[2], c.mix_compensation) << c.name;
    }
}

TEST(GraphCompile, SampleRateIsCheckedForEveryGraph) {
    const GraphDocument only_input;
    // 384000.5 can be held exactly in a float, so it really tests a rate just above the upper
    // limit. NaN is listed because it compares false with both limits and could slip through a
    // plain range test.
    for (float fs : {384000.5f, nanf, 7999.0f, std::numeric_limits<float>::infinity()}) {
        auto r = compile_graph(only_input, fs);
        ASSERT_FALSE(r.has_value()) << fs;
        EXPECT_EQ(r.error(), GraphError::invalid_sample_rate()) << fs;
    }
    // Validation comes first.
    EXPECT_EQ(compile_graph(nodes_only({}, 0), nanf).error(), GraphError::too_large());
    // Both ends of the accepted range, 8000 and 384000 Hz, belong to it.
    for (float fs : {8000.0f, 384000.0f}) EXPECT_TRUE(compile_graph(only_input, fs).has_value()) << fs;
}

TEST(GraphCompile, OnlyTheInput) {
    const GraphDocument doc;
    auto compiled = compile_graph(doc, 48000.0f);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(compiled->latency, 0u);
    EXPECT_EQ(compiled->history_bytes, 0u);
    ASSERT_EQ(compiled->layouts.size(), 1u);
    EXPECT_TRUE(compiled->layouts[0].parameters.empty());
    EXPECT_TRUE(compiled->layouts[0].compensation.empty());
    EXPECT_EQ(compiled->layouts[0].processor.storage, StorageSize{});
    EXPECT_EQ(compiled->order, (std::vector<std::size_t>{0}));
    // The compiled graph keeps a pointer to the caller's document and no copy, so the document
    // must outlive it.
    EXPECT_EQ(compiled->document, &doc);
}

TEST(GraphCompile, BindsParametersAtTheSampleRate) {
    const GraphDocument doc =
        document_with({make_node(NodeKind::biquad(0), 1, {{0, 1.0}}, {{2, 30000.0}})}, 1);
    auto at_48k = compile_graph(doc, 48000.0f);
    auto at_96k = compile_graph(doc, 96000.0f);
    ASSERT_TRUE(at_48k.has_value());
    ASSERT_TRUE(at_96k.has_value());
    // The frequency limit is 0.45 of the sample rate: 0.45 * 48000 = 21600 cuts 30000 down,
    // whereas 0.45 * 96000 = 43200 leaves it alone. The document itself is valid at both rates,
    // since validation compares with the table maximum of 172800.
    EXPECT_EQ(at_48k->layouts[1].parameters[0].value, 21600.0);
    EXPECT_EQ(at_48k->layouts[1].parameters[0].descriptor.max, 21600.0);
    EXPECT_EQ(at_96k->layouts[1].parameters[0].value, 30000.0);
    // The node sets only its frequency, so this slot must be filled from the descriptor's default.
    EXPECT_EQ(at_48k->layouts[1].parameters[2].value, 0.707);  // Q default
}

TEST(GraphHistoryBudget, CountsEachHistoryKind) {
    struct Case {
        NodeKind kind;
        float fs;
        std::size_t bytes;
    };
    // For the largest echo, 5 s at 384 kHz are 1920000 frames; the expected size is 4 frames more
    // at 8 bytes each. Gain and biquad show that a kind without a history adds nothing.
    const Case cases[] = {
        {NodeKind::echo(5000.0f), 384000.0f, 8 * 1920004},
        {NodeKind::echo(1.0f), 8000.0f, 128},
        {NodeKind::of(NodeKindId::Modulation), 48000.0f, 23104},
        {NodeKind::phaser(12), 48000.0f, 384},
        {NodeKind::of(NodeKindId::Gain), 48000.0f, 0},
        {NodeKind::biquad(1), 48000.0f, 0},
    };
    for (const Case& c : cases) {
        const GraphDocument doc = document_with({make_node(c.kind, 1, {{0, 1.0}})}, 1);
        auto bytes = check_history_budget(doc, 0, c.fs);
        ASSERT_TRUE(bytes.has_value()) << node_kind_name(c.kind.id);
        EXPECT_EQ(*bytes, c.bytes) << node_kind_name(c.kind.id);
        // The second argument is a number of bytes already spoken for; it is added to the graph's
        // own need and returned in the total.
        EXPECT_EQ(*check_history_budget(doc, 1000, c.fs), c.bytes + 1000);
    }
    EXPECT_EQ(check_history_budget(GraphDocument{}, 0, 7999.0f).error(), GraphError::invalid_sample_rate());
}

TEST(GraphHistoryBudget, SixtyFourMebibytesAtMost) {
    // The limit is inclusive: exactly 64 MiB, or 67108864 bytes, passes and one byte more fails.
    EXPECT_EQ(*check_history_budget(GraphDocument{}, history_budget_bytes, 48000.0f), history_budget_bytes);
    EXPECT_EQ(check_history_budget(GraphDocument{}, history_budget_bytes + 1, 48000.0f).error(),
              GraphError::too_large());

    // The echoes hang side by side on the input and only the first is the output, so this also
    // shows that nodes which do not feed the output are counted.
    auto echoes = [](int count) {
        std::vector<GraphNode> nodes;
        for (int i = 1; i <= count; ++i) nodes.push_back(make_node(NodeKind::echo(5000.0f), i, {{0, 1.0}}));
        return document_with(std::move(nodes), 1);
    };
    // Four echoes take 4 * 15360032 = 61440128 bytes and fit. A fifth brings the sum to 76800160
    // and goes over the limit.
    EXPECT_EQ(*check_history_budget(echoes(4), 0, 384000.0f), 4u * 8 * 1920004);
    EXPECT_EQ(check_history_budget(echoes(5), 0, 384000.0f).error(), GraphError::too_large());
    // Compilation stops at the budget before it plans any kernel.
    EXPECT_EQ(compile_graph(echoes(5), 384000.0f).error(), GraphError::too_large());
}

TEST(GraphError, DebugForms) {
    // The text is compared whole, so the quotes around the message and the nesting of the storage
    // error are part of what callers may rely on.
    EXPECT_EQ(GraphError::invalid("graph contains a cycle").debug_string(), "Invalid(\"graph contains a cycle\")");
    EXPECT_EQ(GraphError::storage(LayoutError::CapacityOverflow).debug_string(), "Storage(CapacityOverflow)");
    EXPECT_EQ(GraphError::too_large().debug_string(), "TooLarge");
    EXPECT_EQ(to_debug_string(StorageSize{12, 1}), "StorageSize { bytes: 12, allocations: 1 }");
}

}  // namespace
}  // namespace tv::fx
