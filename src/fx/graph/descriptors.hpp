#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "fx/graph/document.hpp"
#include "fx/core/error.hpp"

namespace tv::fx {

// One physical effect parameter of a node kind.
struct ParameterDescriptor {
    std::string_view name;
    std::string_view unit;  // may be empty
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
    double smoothing_ms = 0.0;  // 0: the value takes effect at once
    std::uint8_t id = 0;        // shared vocabulary across kinds, unique within a kind
    bool integer = false;       // value must be a whole number

    friend constexpr bool operator==(const ParameterDescriptor&, const ParameterDescriptor&) = default;
};

// One parameter bound to a compiled node.
struct CompiledParameter {
    double value = 0.0;         // clamped into the adapted range, rounded when integer
    double smoothing_ms = 0.0;
    ParameterDescriptor descriptor;  // adapted to the sample rate
};

// The constant rows of a kind in slot order, straight from the table (the
// Biquad rows hold all three; the Echo "Delay" row has max 5000, default 350).
std::span<const ParameterDescriptor> descriptor_rows(NodeKindId id);

// Every row of every kind, in kind then slot order.
std::span<const ParameterDescriptor> all_descriptor_rows();
NodeKindId descriptor_row_kind(std::size_t row_index);

// The kind's descriptor list for this kind-specific value: Biquad band types 3
// and 4 keep only "Frequency" and "Q"; the Echo "Delay" row takes its max from
// the capacity and its default min(capacity, 350). Empty for StereoInput.
std::vector<ParameterDescriptor> parameter_descriptor_table(const NodeKind& kind);

// Lowest format version that knows the node with its parameters.
std::uint32_t node_min_version(const GraphNode& node);

// Range adapted to the sample rate (frequency maxima shrink, the echo delay's
// minimum is one sample).
Result<ParameterDescriptor, GraphError> adapt_descriptor(const ParameterDescriptor& d, float sample_rate);

// Rejects non-finite values, then clamps into the adapted range (no rounding).
Result<double, GraphError> check_parameter_value(const ParameterDescriptor& d, double value,
                                                 float sample_rate);

// Clamps into the descriptor's own range and rounds whole-number parameters
// half away from zero; nothing for a non-finite value.
std::optional<double> clamp_parameter_value(const ParameterDescriptor& d, double value);

// Adapts, then rejects non-finite values, clamps and rounds.
Result<double, GraphError> bind_parameter(const ParameterDescriptor& d, double value, float sample_rate);

// One bound parameter per descriptor, in slot order.
Result<std::vector<CompiledParameter>, GraphError> collect_node_parameters(
    const GraphNode& node, std::span<const ParameterDescriptor> descriptors, float sample_rate);

bool sample_rate_is_valid(float sample_rate);

}  // namespace tv::fx
