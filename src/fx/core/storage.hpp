#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "common/result.hpp"

namespace tv::fx {

// Why a storage plan could not be made.
enum class LayoutError {
    InvalidShape,      // a layout input outside its shape (stage count, sample rate)
    CapacityOverflow,  // a length, byte count or allocation count does not fit
};

// Heap use of a planned object: bytes and separate heap blocks.
struct StorageSize {
    std::size_t bytes = 0;
    std::size_t allocations = 0;

    // Field-wise sum, or CapacityOverflow if either field overflows.
    Result<StorageSize, LayoutError> checked_add(StorageSize other) const;

    friend bool operator==(const StorageSize&, const StorageSize&) = default;
};

// Overflow-guarded sum of several sizes.
Result<StorageSize, LayoutError> sum_storage(std::initializer_list<StorageSize> sizes);

// Overflow-guarded n * bytes with the given number of allocations.
Result<StorageSize, LayoutError> array_storage(std::size_t count, std::size_t element_bytes,
                                               std::size_t allocations);

struct ResourceLimits {
    std::size_t maximum_bytes = 0;
    std::size_t maximum_allocations = 0;
    friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

// Offered for owners that compare plans with limits; the graph itself never does.
struct ResourceError {
    enum class Kind { Layout, LimitExceeded };
    Kind kind = Kind::Layout;
    LayoutError layout = LayoutError::CapacityOverflow;  // when Layout
    ResourceLimits limits;                               // when LimitExceeded
    StorageSize retained;
    StorageSize required;
    friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

std::string to_debug_string(LayoutError e);
std::string to_debug_string(const StorageSize& s);
std::string to_debug_string(const ResourceError& e);

}  // namespace tv::fx
