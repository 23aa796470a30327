#pragma once

#include <string_view>

namespace tv {

// Stops the program with `message` on standard error: for a broken invariant that
// the code's own construction guarantees, never for bad input.
[[noreturn]] void invariant_failed(std::string_view message) noexcept;

}  // namespace tv
