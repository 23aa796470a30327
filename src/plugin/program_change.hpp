#pragma once

#include "plugin/parameter_address.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::plugin {

// The host parameter that selects a program of the list "Rigs" (its id is laid out
// with the rack's, in parameter_address.hpp). Hosts build their preset menu from the
// program list only when a parameter carries the program-change flag. Its value is the
// program index over the program count less one.
// Hosts have stored its id, so it stays where it is; the kinds' later blocks from
// first_block_past_program_change on take the ids after it.
static_assert(program_change_param_id == 272, "the program change's id moved");
inline constexpr std::string_view program_change_title = "Rig";

// The program count less one (at least 0), with the rig folder listed now.
std::int32_t program_change_step_count();
// The program index a normalized value selects, none for a non-finite value or an empty list.
std::optional<std::int32_t> program_of_normalized(double value);
// The normalized value of a program index (0 for a list of one program).
double normalized_of_program(std::int32_t index);
// The name of the program a normalized value selects; empty when none.
std::string program_change_text(double value);
// The normalized value of the program named by the text (exact, or ignoring case), none otherwise.
std::optional<double> program_change_value_of(std::string_view text);

}  // namespace tv::plugin
