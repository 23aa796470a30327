/*
 * Prints the failure to stderr and then aborts, so control never returns to the caller and no
 * destructors or exit handlers run.
 */
#include "raster/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace tv::raster {

void contract_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

void contract_failed_equal(const char* what, std::size_t left, std::size_t right) {
    std::fprintf(stderr, "assertion `left == right` failed: %s\n  left: %zu\n right: %zu\n", what, left,
                 right);
    std::abort();
}

}  // namespace tv::raster
