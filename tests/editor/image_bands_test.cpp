#include "editor/image_bands.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tv::editor {
namespace {

TEST(EditorImageBands, BandsFitTheRequestLimitAndOneMebibyte) {
    struct Case {
        std::uint64_t max_request_bytes;
        std::uint32_t width, height;
        std::optional<BandPlan> plan;
    };
    const Case cases[] = {
        {262'140, 800, 600, BandPlan{800, 81}},        // core limit: 262,112 bytes of pixels
        {16'777'212, 1180, 760, BandPlan{1180, 222}},  // big-requests: the 1 MiB cap rules
        {16'777'212, 8192, 2048, BandPlan{8192, 32}},
        {200, 800, 600, BandPlan{43, 1}},              // narrower than a row: bands across
        {32, 10, 10, BandPlan{1, 1}},
        {31, 10, 10, std::nullopt},                    // 3 bytes left: not one pixel
        {20, 10, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_request_bytes);
        EXPECT_EQ(plan_bands(c.max_request_bytes, c.width, c.height), c.plan);
    }
}

struct Sent {
    std::uint32_t x, y, width, height;
    std::vector<std::uint32_t> words;
};

std::vector<Sent> send_all(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height,
                           std::uint64_t max_request_bytes, const PixelLayout& layout, const std::uint8_t** first_data = nullptr) {
    const auto plan = plan_bands(max_request_bytes, width, height);
    EXPECT_TRUE(plan);
    std::vector<std::uint8_t> staging;
    if (bands_need_staging(*plan, layout, width)) staging.resize(std::size_t{plan->columns} * plan->rows * 4);
    std::vector<Sent> sent;
    for_each_band(pixels, width, height, *plan, layout, staging, [&](const Band& b) {
        EXPECT_LE(b.data.size() + put_image_header_bytes, max_request_bytes);
        EXPECT_EQ(b.data.size(), std::size_t{b.width} * b.height * 4);
        if (first_data != nullptr && sent.empty()) *first_data = b.data.data();
        Sent s{b.x, b.y, b.width, b.height, std::vector<std::uint32_t>(b.data.size() / 4)};
        std::memcpy(s.words.data(), b.data.data(), b.data.size());
        sent.push_back(std::move(s));
    });
    return sent;
}

std::vector<std::uint32_t> numbered(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0x80000000u | static_cast<std::uint32_t>(i);
    return v;
}

TEST(EditorImageBands, CoreLimitSendsWholeRowsStraightFromTheFrame) {
    const auto pixels = numbered(800u * 600u);
    const std::uint8_t* first = nullptr;
    const auto sent = send_all(pixels, 800, 600, 262'140, PixelLayout{}, &first);
    ASSERT_EQ(sent.size(), 8u);  // seven bands of 81 rows and one of 33
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].x, 0u);
        EXPECT_EQ(sent[i].y, 81u * i);
        EXPECT_EQ(sent[i].width, 800u);
        EXPECT_EQ(sent[i].height, i < 7 ? 81u : 33u);
        EXPECT_EQ(sent[i].words.front(), pixels[81u * i * 800u]);
    }
    // No copy: the request points into the caller's frame.
    EXPECT_EQ(first, reinterpret_cast<const std::uint8_t*>(pixels.data()));
}

TEST(EditorImageBands, NarrowBandsAndOtherLayoutsGoThroughStaging) {
    const auto pixels = numbered(100u * 3u);
    // 28 + 40 × 4 bytes: bands of 40 columns, one row each.
    const auto sent = send_all(pixels, 100, 3, 28 + 160, PixelLayout{});
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[2].x, 80u);
    EXPECT_EQ(sent[2].width, 20u);
    EXPECT_EQ(sent[3].y, 1u);
    EXPECT_EQ(sent[3].x, 0u);
    EXPECT_EQ(sent[4].words[0], pixels[100 + 40]);

    PixelLayout msb;
    msb.msb_first = true;
    const auto swapped = send_all(pixels, 100, 3, 262'140, msb);
    ASSERT_EQ(swapped.size(), 1u);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Depth 24 drops alpha; every word goes most significant byte first.
        ASSERT_EQ(swapped[0].words[i], __builtin_bswap32(pixels[i] & 0xFFFFFFu)) << i;
    }
}

}  // namespace
}  // namespace tv::editor
