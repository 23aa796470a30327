/*
 * Builds small graph documents for the tests: make_node fills one node, gain_node narrows that to
 * a gain, and document_with appends the finished nodes behind the default stereo input, so the
 * first one added has index 1.
 */
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fx/graph/document.hpp"

namespace tv::fx::test {

inline GraphNode make_node(NodeKind kind, std::uint32_t identity,
                           std::vector<std::pair<std::uint32_t, double>> inputs = {},
                           std::map<std::uint8_t, double> parameters = {}) {
    GraphNode node;
    node.kind = kind;
    node.identity = identity;
    node.parameters = std::move(parameters);
    // with_input is called on an rvalue and hands the node back, so every turn moves it out and in
    // again.
    for (const auto& [source, gain] : inputs) node = std::move(node).with_input(source, gain);
    return node;
}

inline GraphNode gain_node(std::uint32_t identity, std::vector<std::pair<std::uint32_t, double>> inputs,
                           double level = 1.0) {
    return make_node(NodeKind::of(NodeKindId::Gain), identity, std::move(inputs), {{0, level}});
}

// The default document (stereo input, identity 0) plus `nodes`, output `output`.
inline GraphDocument document_with(std::vector<GraphNode> nodes, std::uint32_t output,
                                   std::uint32_t version = 18) {
    GraphDocument doc;
    for (GraphNode& n : nodes) doc.nodes.push_back(std::move(n));
    doc.output = output;
    doc.version = version;
    return doc;
}

}  // namespace tv::fx::test
