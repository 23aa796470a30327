/*
 * Prints the message by its length, since a string_view need not be null-terminated, then aborts.
 */
#include "common/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace tv {

void invariant_failed(std::string_view message) noexcept {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tv
