#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "fx/core/error.hpp"
#include "fx/core/parameter_descriptor.hpp"
#include "fx/graph/document.hpp"

namespace tv::fx {

// One parameter bound to a compiled node.
struct CompiledParameter {
    double value = 0.0;         // clamped into the adapted range, rounded when integer
    double smoothing_ms = 0.0;
    ParameterDescriptor descriptor;  // adapted to the sample rate
};

// Lowest format version that knows the node with its parameters.
std::uint32_t node_min_version(const GraphNode& node);

// One bound parameter per descriptor, in slot order.
Result<std::vector<CompiledParameter>, GraphError> collect_node_parameters(
    const GraphNode& node, std::span<const ParameterDescriptor> descriptors, float sample_rate);

}  // namespace tv::fx
