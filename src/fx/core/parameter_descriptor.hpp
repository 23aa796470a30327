#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "fx/core/error.hpp"

#include "fx/core/node_kind.hpp"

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

// The constant rows of a kind in slot order, straight from the table (the
// Biquad rows hold all three; the Echo "Delay" row has max 5000, default 350).
// The graph binds nodes with them; the kernels take their defaults and ranges.
std::span<const ParameterDescriptor> descriptor_rows(NodeKindId id);

// Every row of every kind, in kind then slot order.
std::span<const ParameterDescriptor> all_descriptor_rows();
NodeKindId descriptor_row_kind(std::size_t row_index);

// The kind's descriptor list for this kind-specific value: Biquad band types 3
// and 4 keep only "Frequency" and "Q"; the Echo "Delay" row takes its max from
// the capacity and its default min(capacity, 350). Empty for StereoInput.
std::vector<ParameterDescriptor> parameter_descriptor_table(const NodeKind& kind);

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

bool sample_rate_is_valid(float sample_rate);

}  // namespace tv::fx
