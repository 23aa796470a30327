#include "raster/huge_pages.hpp"

#include <sys/mman.h>

namespace tv::raster {

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
