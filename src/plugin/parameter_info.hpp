#pragma once

#include "engine/catalogue/control_value.hpp"
#include "engine/rigs/rack_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::plugin {

// What the host shows for each of the rack parameters.
std::string parameter_short_title(std::uint32_t id);
std::string parameter_units(std::uint32_t id);
std::int32_t parameter_step_count(std::uint32_t id);
std::string parameter_value_text(std::uint32_t id, const engine::RackState& rack);

double normalized_param_to_plain(std::uint32_t id, double value);
double plain_param_to_normalized(std::uint32_t id, double value);
// The default the host is told, in double from the plain default where the host turns it
// back into a plain value (a default of 0 dB must read as 0, not 7e-07).
double host_default_normalized(std::uint32_t id);

// The normalized value a typed text means, none when it means nothing.
std::optional<double> parse_host_text(std::uint32_t id, std::string_view text);
// The control value a typed text means ("2,5khz", "75 %", "off", a choice name).
std::optional<float> parse_parameter_text(const engine::ControlDescriptor& descriptor, std::string_view text);

}  // namespace tv::plugin
