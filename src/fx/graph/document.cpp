/*
 * Builds graph nodes: with_input extends a temporary node and moves it on, and a new document
 * starts with its stereo input.
 */
#include "fx/graph/document.hpp"

#include <utility>

namespace tv::fx {

GraphNode GraphNode::with_input(std::uint32_t source, double gain) && {
    inputs.push_back(GraphConnection{source, gain});
    return std::move(*this);
}

GraphDocument::GraphDocument() {
    GraphNode input;
    input.kind = NodeKind::of(NodeKindId::StereoInput);
    input.identity = 0;
    nodes.push_back(std::move(input));
}

}  // namespace tv::fx
