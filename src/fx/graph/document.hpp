#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fx/core/node_kind.hpp"

namespace tv::fx {

// One weighted input of a node: the source's output times gain.
struct GraphConnection {
    std::uint32_t source = 0;  // identity of the source node
    double gain = 1.0;         // valid when finite with |gain| <= 4
};

struct GraphNode {
    std::vector<GraphConnection> inputs;  // summed in this order
    NodeKind kind;
    std::map<std::uint8_t, double> parameters;  // id -> value; absent ids take the default
    std::uint32_t identity = 0;                 // unique within the document

    // Builder style: appends one input and hands the node back.
    GraphNode with_input(std::uint32_t source, double gain) &&;
};

// An effect graph description: nodes, format version and the output node.
// A default-constructed document holds one stereo input of identity 0,
// version 1, output 0.
struct GraphDocument {
    std::vector<GraphNode> nodes;
    std::uint32_t version = 1;
    std::uint32_t output = 0;

    GraphDocument();
};

}  // namespace tv::fx
