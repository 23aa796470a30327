/*
 * Gets large buffers onto 2 MiB pages, either by advising storage a vector has reserved or by
 * mapping whole huge pages directly. Mapping, size query and unmapping all round the byte count up
 * alike, so a mapping must be released with the count it was requested with. The two vector
 * helpers advise only when they have to allocate.
 */
#include "raster/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tv::raster {

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    // Rounding the start up and the end down keeps the advice inside the buffer: 4 MiB starting at
    // address 1 MiB advises only 2 to 4 MiB.
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* map_huge_zeroed(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // The upper limit keeps both the rounding and the extra huge page below from wrapping around.
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHuge) return nullptr;
    const std::size_t size = (bytes + kHuge - 1) & ~(kHuge - 1);
    // Over-map by one huge page, then cut the ends so that the rest is aligned.
    void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    // With size 2 MiB and raw at 3 MiB, the mapping ends at 7 MiB; cutting 3 to 4 and 6 to 7
    // leaves 4 to 6.
    if (begin > first) ::munmap(raw, begin - first);
    const std::uintptr_t end = first + size + kHuge;
    if (end > begin + size) ::munmap(reinterpret_cast<void*>(begin + size), end - (begin + size));
    ::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(begin);
}

std::size_t huge_mapping_size(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    return (bytes + kHuge - 1) & ~(kHuge - 1);
}

void unmap_huge(void* data, std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (data != nullptr) ::munmap(data, (bytes + kHuge - 1) & ~(kHuge - 1));
}

void assign_uninitialised(std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& words,
                          std::size_t count) {
    if (words.capacity() < count) {
        std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> fresh;
        fresh.reserve(count);
        // Reserving writes no words, so the advice comes before the first write faults the pages
        // in.
        advise_huge_pages(fresh.data(), count * sizeof(std::uint32_t));
        words = std::move(fresh);
    }
    // Words already in reused storage keep their old values.
    words.resize(count);
}

void assign_zeroed(std::vector<std::uint32_t>& words, std::size_t count) {
    if (words.capacity() >= count) {
        words.assign(count, 0);  // pages already there
        return;
    }
    std::vector<std::uint32_t> fresh;
    fresh.reserve(count);
    advise_huge_pages(fresh.data(), count * sizeof(std::uint32_t));
    fresh.resize(count);
    words = std::move(fresh);
}

}  // namespace tv::raster
