/*
 * Replaces the global new and delete operators so that heap use can be counted per thread. Each
 * form ends in allocate, allocate_aligned or release, which update thread-local totals while a
 * counter is alive on that thread and leave the memory itself to the C allocator. An
 * AllocationCounter remembers the totals at its start and reports the difference, so direct malloc
 * calls don't show up.
 */
#include "tv_test/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// A depth, not a flag: when a nested counter ends, the outer one keeps counting.
thread_local int t_active = 0;
// The totals are never reset, since that would break the start values held by live counters.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_bytes = 0;
thread_local std::size_t t_frees = 0;

// Runs before the allocation, so a failed attempt counts too, with the size requested.
void note(std::size_t size) noexcept {
    if (t_active > 0) {
        ++t_allocations;
        t_bytes += size;
    }
}

void* allocate(std::size_t size) {
    note(size);
    // malloc(0) may return null, which would look like a failure here, while new must return a
    // non-null pointer for size zero.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    note(size);
    std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 163 / 64
    // * 64 = 128, though note recorded 100.
    std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Serves both allocation paths, as free accepts blocks from malloc and aligned_alloc. Blocks older
// than the counter also count.
void release(void* p) noexcept {
    if (p != nullptr && t_active > 0) ++t_frees;
    std::free(p);
}

}  // namespace

namespace tv::test {

// Create, read and destroy a counter on one thread, because the depth and totals belong to the
// calling thread.
AllocationCounter::AllocationCounter()
    : start_allocations_(t_allocations), start_bytes_(t_bytes), start_frees_(t_frees) {
    ++t_active;
}

AllocationCounter::~AllocationCounter() { --t_active; }

std::size_t AllocationCounter::allocations() const { return t_allocations - start_allocations_; }

std::size_t AllocationCounter::bytes() const { return t_bytes - start_bytes_; }

std::size_t AllocationCounter::frees() const { return t_frees - start_frees_; }

}  // namespace tv::test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The exception must stop here: leaving a noexcept function would end the program.
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocate_aligned(size, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocate_aligned(size, a); } catch (...) { return nullptr; }
}

// Sizes and alignments are ignored below, since free needs neither.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
