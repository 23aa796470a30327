#pragma once

#include "common/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tv::update {

// Parses a whole document (white space around it allowed); a key given twice in one object is an
// error, which the usual reader would let pass by keeping the last value.
Result<nlohmann::json, std::string> parse_strict_json(std::string_view text);

}  // namespace tv::update
