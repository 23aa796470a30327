#pragma once

#include <string>

namespace tv {

// The system's text for an error number: its description and " (os error N)".
std::string system_error_text(int error_number);

}  // namespace tv
