#pragma once

#include <cstddef>

namespace tv::raster {

// A caller broke the renderer's contract: print the message and stop the program.
[[noreturn]] void contract_failed(const char* message);

// Stops with an equality message that shows both sides.
[[noreturn]] void contract_failed_equal(const char* what, std::size_t left, std::size_t right);

}  // namespace tv::raster
