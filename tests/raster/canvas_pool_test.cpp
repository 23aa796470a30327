#include "raster/canvas_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "raster/huge_pages.hpp"

namespace tv::raster {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool all_zero(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    return std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; });
}

// A mapping given back serves the next canvas that fits, cleared; one too small for it
// does not, and a fresh one comes zeroed.
TEST(CanvasPool, KeptMappingsAreReusedClearedAndOnlyWhenLargeEnough) {
    CanvasPool pool;
    std::size_t mapped = 0;
    void* first = pool.take(3 * kMiB, mapped);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mapped, huge_mapping_size(3 * kMiB));
    EXPECT_TRUE(all_zero(first, 3 * kMiB));
    std::memset(first, 0xAB, 3 * kMiB);
    pool.give(first, mapped);

    std::size_t big = 0;
    void* larger = pool.take(5 * kMiB, big);  // the kept 4 MiB cannot hold it
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, first);
    EXPECT_TRUE(all_zero(larger, 5 * kMiB));

    std::size_t again = 0;
    void* reused = pool.take(kMiB + 12, again);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(again, mapped);
    EXPECT_TRUE(all_zero(reused, kMiB + 12));
    pool.give(reused, again);
    pool.give(larger, big);
}

}  // namespace
}  // namespace tv::raster
