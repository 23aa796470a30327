#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/default_init_allocator.hpp"

namespace tv::raster {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge
// pages. An atlas or a frame runs to megabytes, and fresh memory faulted in 4 KiB pages
// costs thousands of faults. Only a hint: a refusal changes nothing.
void advise_huge_pages(void* data, std::size_t bytes);

// Zeroed memory of at least `bytes` bytes mapped on its own, 2 MiB aligned and advised
// as above: a large fresh canvas costs a few huge-page faults instead of one fault per
// 4 KiB page. Null when the mapping fails. Give it back with `unmap_huge`.
void* map_huge_zeroed(std::size_t bytes);
// The size of the mapping `map_huge_zeroed` makes for `bytes`: whole huge pages.
std::size_t huge_mapping_size(std::size_t bytes);
void unmap_huge(void* data, std::size_t bytes);

// Makes `words` hold `count` zeroed words: in its own storage when that is large enough,
// else in fresh storage advised as above.
void assign_zeroed(std::vector<std::uint32_t>& words, std::size_t count);

// Makes `words` hold `count` words of no defined value, in fresh storage advised as above
// when its own is too small: for a buffer that is written whole next.
void assign_uninitialised(std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& words, std::size_t count);

}  // namespace tv::raster
