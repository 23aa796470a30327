#pragma once

#include <cstddef>

namespace tv::test {

// Counts heap allocations (and frees) made by the current thread while the
// counter lives. Audio-path tests wrap a processing call in one and expect zero.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const;
    std::size_t bytes() const;
    std::size_t frees() const;

private:
    std::size_t start_allocations_;
    std::size_t start_bytes_;
    std::size_t start_frees_;
};

}  // namespace tv::test
