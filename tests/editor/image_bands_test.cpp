/*
 * Checks how a frame of 32-bit pixels is cut into pieces that each fit one image request. Most
 * tests first ask for a band plan from a request limit and a size, then walk the bands with a
 * callback that copies their words out for comparison. A staging buffer takes part when the source
 * memory cannot be sent as it lies. The flagged-tile test stands apart: it turns dirty tiles into
 * the rectangles that such a walk can then send.
 */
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
    // The header's 28 bytes come off the limit before pixels are counted. 262,140 leaves 262,112,
    // and at 3,200 bytes a row that is 81 whole rows. With the cap, 1,048,576 / 4,720 gives 222
    // rows. A limit of 200 leaves 172 bytes, or 43 pixels, less than a row of 800. The last case
    // lies below the header size itself, so the subtraction must not wrap round.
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
    // Staging holds a single band, so a later band overwrites an earlier one. It stays empty when
    // the plan and layout let the bands point into the frame.
    if (bands_need_staging(*plan, layout, width)) staging.resize(std::size_t{plan->columns} * plan->rows * 4);
    std::vector<Sent> sent;
    for_each_band(pixels, width, height, *plan, layout, staging, [&](const Band& b) {
        EXPECT_LE(b.data.size() + put_image_header_bytes, max_request_bytes);
        EXPECT_EQ(b.data.size(), std::size_t{b.width} * b.height * 4);
        // Keeps the address of the first band alone, taken before the copy below, so a test can
        // tell whether the data lies in the caller's frame.
        if (first_data != nullptr && sent.empty()) *first_data = b.data.data();
        Sent s{b.x, b.y, b.width, b.height, std::vector<std::uint32_t>(b.data.size() / 4)};
        std::memcpy(s.words.data(), b.data.data(), b.data.size());
        sent.push_back(std::move(s));
    });
    return sent;
}

// Distinct values show exactly which pixel landed where. The set top bit gives the alpha byte a
// nonzero value, so a conversion that should drop alpha is seen to do so.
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
        // Band 1 starts at row 81, so its first word must be pixel 81 × 800 = 64,800. The whole
        // word is compared, as the default layout changes no bits.
        EXPECT_EQ(sent[i].words.front(), pixels[81u * i * 800u]);
    }
    // No copy: the request points into the caller's frame.
    EXPECT_EQ(first, reinterpret_cast<const std::uint8_t*>(pixels.data()));
}

TEST(EditorImageBands, NarrowBandsAndOtherLayoutsGoThroughStaging) {
    const auto pixels = numbered(100u * 3u);
    // 28 + 40 × 4 bytes: bands of 40 columns, one row each.
    const auto sent = send_all(pixels, 100, 3, 28 + 160, PixelLayout{});
    // A row of 100 splits into 40, 40 and 20 columns, and three rows make nine bands. They run
    // left to right, then down: band 4 is row 1 from column 40, which is pixel 140.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[2].x, 80u);
    EXPECT_EQ(sent[2].width, 20u);
    EXPECT_EQ(sent[3].y, 1u);
    EXPECT_EQ(sent[3].x, 0u);
    EXPECT_EQ(sent[4].words[0], pixels[100 + 40]);

    PixelLayout msb;
    msb.msb_first = true;
    const auto swapped = send_all(pixels, 100, 3, 262'140, msb);
    // A row takes 400 bytes here, so the three rows fit one band. Staging is needed for the byte
    // order, not for the width.
    ASSERT_EQ(swapped.size(), 1u);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Depth 24 drops alpha; every word goes most significant byte first.
        ASSERT_EQ(swapped[0].words[i], __builtin_bswap32(pixels[i] & 0xFFFFFFu)) << i;
    }
}

// Dirty tiles become the rectangles a frame sends: runs in a row of tiles, joined down
// while their columns match, cut at the frame's right and bottom edges.
TEST(EditorImageBands, FlaggedTilesBecomeRectanglesCutToTheFrame) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> flags;  // 4 × 3 tiles of 64 over a 230 × 150 frame
        std::vector<PixelRect> rects;
    };
    // The flags are bits, so a tile can carry both. Passing d as the mask must pick d | c and skip
    // a tile that holds c alone.
    const std::uint8_t d = 1, c = 2;  // dirty, covered only
    // The last column is 230 - 192 = 38 wide and the last row 150 - 128 = 22 high, so a run over
    // tiles 2 and 3 is 64 + 38 = 102 wide. Order counts in the comparison: in the joined case the
    // right-hand run ends after one row and comes before the left one, which goes on into the
    // second.
    const Case cases[] = {
        {"nothing dirty", {c, c, c, c, c, c, c, c, c, c, c, c}, {}},
        {"one tile", {0, d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{64, 0, 64, 64}}},
        {"a run at the right edge", {0, 0, d, d | c, 0, 0, 0, 0, 0, 0, 0, 0}, {{128, 0, 102, 64}}},
        {"a column down to the bottom edge", {d, 0, 0, 0, d, 0, 0, 0, d, 0, 0, 0}, {{0, 0, 64, 150}}},
        {"two runs, one joined below", {d, 0, d, d, d, 0, 0, 0, 0, 0, 0, 0}, {{128, 0, 102, 64}, {0, 0, 64, 128}}},
        {"columns that differ are not joined", {d, d, 0, 0, d, 0, 0, 0, 0, 0, 0, 0}, {{0, 0, 128, 64}, {0, 64, 64, 64}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto rects = flagged_tile_rects(k.flags, 4, 3, 64, 230, 150, d);
        EXPECT_EQ(rects, k.rects);
        // Every dirty pixel is inside exactly one rectangle.
        std::size_t covered = 0, dirty = 0;
        for (const PixelRect& r : rects) covered += std::size_t(r.width) * r.height;
        for (std::size_t t = 0; t < k.flags.size(); ++t) {
            if (!(k.flags[t] & d)) continue;
            const std::size_t tx = t % 4, ty = t / 4;
            // The edge tiles count with their cut size: tile 3 adds 38 × 64 = 2,432 pixels, not
            // 4,096.
            dirty += std::min<std::size_t>(64, 230 - tx * 64) * std::min<std::size_t>(64, 150 - ty * 64);
        }
        EXPECT_EQ(covered, dirty);
    }
}

// A rectangle goes out in bands of its own, each row of it from its place in the frame.
TEST(EditorImageBands, ARectangleSendsOnlyItsPixels) {
    const auto pixels = numbered(100u * 40u);
    const PixelRect area{30, 10, 20, 5};
    const auto plan = plan_bands(262'140, area.width, area.height);
    ASSERT_TRUE(plan);
    // Rows of 20 pixels lie 100 apart in the frame, so they are not contiguous and have to be
    // gathered, even though the default layout needs no conversion.
    EXPECT_TRUE(area_needs_staging(*plan, PixelLayout{}, area, 100));
    std::vector<std::uint8_t> staging(std::size_t(plan->columns) * plan->rows * 4);
    std::vector<Sent> sent;
    for_each_band(pixels, 100, area, *plan, PixelLayout{}, staging, [&](const Band& b) {
        Sent s{b.x, b.y, b.width, b.height, std::vector<std::uint32_t>(b.data.size() / 4)};
        std::memcpy(s.words.data(), b.data.data(), b.data.size());
        sent.push_back(std::move(s));
    });
    ASSERT_EQ(sent.size(), 1u);
    // Band positions are in frame coordinates, not relative to the rectangle.
    EXPECT_EQ(sent[0].x, 30u);
    EXPECT_EQ(sent[0].y, 10u);
    ASSERT_EQ(sent[0].words.size(), 100u);
    for (std::uint32_t row = 0; row < 5; ++row) {
        for (std::uint32_t col = 0; col < 20; ++col) {
            // Word 0 comes from frame pixel 10 × 100 + 30 = 1,030. The mask leaves the top byte
            // out of the comparison.
            EXPECT_EQ(sent[0].words[row * 20 + col] & 0xFFFFFFu, pixels[(10 + row) * 100 + 30 + col] & 0xFFFFFFu);
        }
    }
}

}  // namespace
}  // namespace tv::editor
