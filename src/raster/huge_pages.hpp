#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::raster {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge
// pages. An atlas or a frame runs to megabytes, and fresh memory faulted in 4 KiB pages
// costs thousands of faults. Only a hint: a refusal changes nothing.
void advise_huge_pages(void* data, std::size_t bytes);

// Makes `words` hold `count` zeroed words: in its own storage when that is large enough,
// else in fresh storage advised as above.
void assign_zeroed(std::vector<std::uint32_t>& words, std::size_t count);

}  // namespace tv::raster
