/*
 * Adds up planned heap use with overflow checks and turns sizes and errors into text. checked_add
 * is the step that sum_storage repeats over its list, and array_storage makes a single size from a
 * count and an element size. An overflow ends the calculation with CapacityOverflow rather than a
 * wrapped number.
 */
#include "fx/core/storage.hpp"

namespace tv::fx {

namespace {

// Returns true on overflow; out then holds the wrapped value, so the caller must discard it.
bool add_overflows(std::size_t a, std::size_t b, std::size_t& out) {
    return __builtin_add_overflow(a, b, &out);
}

}  // namespace

Result<StorageSize, LayoutError> StorageSize::checked_add(StorageSize other) const {
    StorageSize sum;
    if (add_overflows(bytes, other.bytes, sum.bytes) ||
        add_overflows(allocations, other.allocations, sum.allocations)) {
        return tv::unexpected(LayoutError::CapacityOverflow);
    }
    return sum;
}

// An empty list gives zero bytes and zero allocations; the first overflow stops the loop and is
// returned.
Result<StorageSize, LayoutError> sum_storage(std::initializer_list<StorageSize> sizes) {
    StorageSize total;
    for (const StorageSize& s : sizes) {
        auto next = total.checked_add(s);
        if (!next) return next;
        total = *next;
    }
    return total;
}

// The allocation count is stored as given, even when count is 0 and the bytes come to 0.
Result<StorageSize, LayoutError> array_storage(std::size_t count, std::size_t element_bytes,
                                               std::size_t allocations) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, element_bytes, &bytes)) {
        return tv::unexpected(LayoutError::CapacityOverflow);
    }
    return StorageSize{bytes, allocations};
}

std::string to_debug_string(LayoutError e) {
    return e == LayoutError::InvalidShape ? "InvalidShape" : "CapacityOverflow";
}

std::string to_debug_string(const StorageSize& s) {
    return "StorageSize { bytes: " + std::to_string(s.bytes) +
           ", allocations: " + std::to_string(s.allocations) + " }";
}

std::string to_debug_string(const ResourceError& e) {
    if (e.kind == ResourceError::Kind::Layout) return "Layout(" + to_debug_string(e.layout) + ")";
    return "LimitExceeded { limits: ResourceLimits { maximum_bytes: " +
           std::to_string(e.limits.maximum_bytes) +
           ", maximum_allocations: " + std::to_string(e.limits.maximum_allocations) +
           " }, retained: " + to_debug_string(e.retained) +
           ", required: " + to_debug_string(e.required) + " }";
}

}  // namespace tv::fx
