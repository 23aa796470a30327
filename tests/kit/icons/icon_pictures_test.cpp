/*
 * Draws the icon set through a real OpenGL screen and judges the pixels that come back. Two tests
 * measure ink: whether each icon stays in its square, and whether any two look alike. Two more
 * write PNG sheets for people to look at. They share one screen, opened once for the suite and
 * held in a static pointer, and a grid layout that turns an icon's index into a cell. Registration
 * happens during static initialisation, before the test runner starts.
 */
#include "../gl_screen.hpp"

#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

// Each grid has to fit in this square, because the tests read back every cell they lay out. The
// tightest pitch here is 40 (size 30), which gives 25 columns and 25 rows.
constexpr int screen_side = 1024;

struct Cell {
    int x = 0;
    int y = 0;
};

// Fills the grid row by row and returns the cell's top-left corner. With pitch 30 there are 1024 /
// 30 = 34 columns, so icon 35 lands in column 1 of row 1, at (30, 30).
Cell cell_of(int icon, int pitch) {
    const int columns = screen_side / pitch;
    return {(icon % columns) * pitch, (icon / columns) * pitch};
}

class KitIconPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        // The raw pointer takes ownership here and TearDownTestSuite deletes it. On failure the
        // reason is kept, so that SetUp can report it for each test.
        screen_ = GlScreen::open(screen_side, screen_side, why).release();
        if (screen_ == nullptr) reason_ = why;
    }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the bodies
        // use screen_ without checking it.
        if (screen_ == nullptr) FAIL() << "no OpenGL screen on the fixture display: " << reason_;
    }

    // Every icon in white on black, side `size`, in cells of `size` + 10.
    static Pixels sheet(int size) {
        const int pitch = size + 10;
        return screen_->render(0, 0, 0, [&](Context&) {
            const Painter painter = Painter::current();
            for (int i = 0; i < icon_count; ++i) {
                const Cell c = cell_of(i, pitch);
                // The 5 pixel offset centres the square in its cell and leaves an empty margin on
                // all four sides, where stray ink can be seen.
                const Vec2 at{static_cast<float>(c.x + 5), static_cast<float>(c.y + 5)};
                paint_icon(static_cast<KitIcon>(i), painter,
                           Rect::from_size(at, {static_cast<float>(size), static_cast<float>(size)}), Color::white());
            }
        });
    }

    static GlScreen* screen_;
    static std::string reason_;
};

GlScreen* KitIconPictures::screen_ = nullptr;
std::string KitIconPictures::reason_;

class EveryIconHasInkOnlyInsideItsSquare : public KitIconPictures {
public:
    void TestBody() override;
};

void EveryIconHasInkOnlyInsideItsSquare::TestBody() {
    for (int size : {12, 16, 20, 30}) {
        const Pixels p = sheet(size);
        const int pitch = size + 10;
        for (int i = 0; i < icon_count; ++i) {
            const Cell c = cell_of(i, pitch);
            // For a white icon on black, one colour channel is already the coverage. ink is the
            // brightest pixel in the square, total the summed coverage in whole pixels, and stray
            // the number of lit pixels beyond the fringe.
            int ink = 0;
            float total = 0.0f;
            int stray = 0;
            for (int y = c.y; y < c.y + pitch; ++y) {
                for (int x = c.x; x < c.x + pitch; ++x) {
                    const int v = p.at(x, y)[0];
                    // The right and bottom bounds are exclusive: at size 12 the square covers
                    // offsets 5 to 16 of a 22 pixel cell, and the fringe widens that to 4 to 17.
                    const bool inside = x >= c.x + 5 && x < c.x + 5 + size && y >= c.y + 5 && y < c.y + 5 + size;
                    // One pixel around the square is the anti-alias fringe.
                    const bool fringe = x >= c.x + 4 && x < c.x + 6 + size && y >= c.y + 4 && y < c.y + 6 + size;
                    if (inside) {
                        ink = std::max(ink, v);
                        total += v / 255.0f;
                    }
                    else if (!fringe && v > 8) ++stray;
                }
            }
            // A thin stroke between pixel rows shares its ink between two of them.
            EXPECT_TRUE(ink >= 64 && total >= 3.0f) << "icon " << i << " at " << size << " is empty";
            EXPECT_EQ(stray, 0) << "icon " << i << " at " << size << " inks outside its square";
        }
    }
}

class EveryIconDiffersFromEveryOther : public KitIconPictures {
public:
    void TestBody() override;
};

void EveryIconDiffersFromEveryOther::TestBody() {
    constexpr int size = 20;
    const Pixels p = sheet(size);
    // One row-major coverage map per icon, without the cell margin, so that equal indices mean the
    // same place in both icons of a pair.
    std::vector<std::vector<float>> coverage(icon_count, std::vector<float>(size * size));
    for (int i = 0; i < icon_count; ++i) {
        const Cell c = cell_of(i, size + 10);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) coverage[i][y * size + x] = p.at(c.x + 5 + x, c.y + 5 + y)[0] / 255.0f;
        }
    }
    // Pixels' worth of coverage that must differ: a stroke about three units long, or the
    // two title-bar dots that alone tell the window (49) from the banded panel (33) once
    // both bars are snapped onto the same pixel row.
    constexpr float clearly = 3.5f;
    // Starts above any possible result, since 400 pixels can differ by at most 400.
    float closest = 1e9f;
    std::ostringstream near;
    for (int a = 0; a < icon_count; ++a) {
        for (int b = a + 1; b < icon_count; ++b) {
            float diff = 0.0f;
            // A pixel lit in one icon and dark in the other adds 1, and half coverage against none
            // adds 0.5. The sum therefore reads as whole pixels of difference.
            for (int k = 0; k < size * size; ++k) diff += std::fabs(coverage[a][k] - coverage[b][k]);
            closest = std::min(closest, diff);
            // Close pairs are collected instead of stopping at the first, so one run names them
            // all.
            if (diff < clearly) near << " " << a << "/" << b << " (" << diff << ")";
        }
    }
    EXPECT_TRUE(near.str().empty()) << "too alike:" << near.str();
    RecordProperty("closest_pair_difference", std::to_string(closest));
}

class ContactSheetOfAllIconsDarkAndLight : public KitIconPictures {
public:
    void TestBody() override;
};

void ContactSheetOfAllIconsDarkAndLight::TestBody() {
    constexpr int size = 24;
    constexpr int pitch = 36;
    constexpr int columns = 23;
    // Rounds up so that a partly filled last row still gets its space: 47 icons would need (47 +
    // 22) / 23 = 3 rows.
    constexpr int rows = (icon_count + columns - 1) / columns;
    const KitTheme dark = KitTheme::dark_preset();
    const KitTheme light = KitTheme::light_preset();
    const Pixels p = screen_->render(0, 0, 0, [&](Context&) {
        const Painter painter = Painter::current();
        for (int half = 0; half < 2; ++half) {
            const KitTheme& theme = half == 0 ? dark : light;
            // The light half starts directly below the dark one. Both halves together, 2 * rows *
            // 36 pixels, must not exceed the screen height, which allows 14 rows each.
            const float top = static_cast<float>(half * rows * pitch);
            painter.fill_rect(Rect{{0, top}, {columns * pitch, top + rows * pitch}}, CornerRadii{}, theme.background);
            for (int i = 0; i < icon_count; ++i) {
                const Vec2 at{static_cast<float>((i % columns) * pitch + 6),
                              top + static_cast<float>((i / columns) * pitch + 6)};
                // The divisor equals the column count, so the accent tint falls on the first
                // column (icons 0, 23, 46). Change both numbers together.
                const Color tint = i % 23 == 0 ? theme.accent_strong : theme.text;
                paint_icon(static_cast<KitIcon>(i), painter, Rect::from_size(at, {size, size}), tint);
            }
        }
    });
    Pixels cut;
    cut.width = columns * pitch;
    cut.height = 2 * rows * pitch;
    cut.rgba.resize(static_cast<std::size_t>(cut.width) * cut.height * 4);
    for (int y = 0; y < cut.height; ++y) {
        // Copied row by row because the rows differ in length: the screen is 1024 pixels wide, the
        // cut only 23 * 36 = 828.
        std::copy_n(p.at(0, y), static_cast<std::size_t>(cut.width) * 4, &cut.rgba[static_cast<std::size_t>(y) * cut.width * 4]);
    }
    const auto path = test::picture_dir() / "kit-icons-contact-sheet.png";
    ASSERT_TRUE(test::write_png(path, cut)) << path;
    RecordProperty("contact_sheet", path.string());
}

class LargeSheetForReview : public KitIconPictures {
public:
    void TestBody() override;
};

void LargeSheetForReview::TestBody() {
    constexpr int size = 48;
    constexpr int pitch = 60;
    constexpr int columns = 16;
    const KitTheme light = KitTheme::light_preset();
    const Pixels p = screen_->render(1, 1, 1, [&](Context&) {
        const Painter painter = Painter::current();
        for (int i = 0; i < icon_count; ++i) {
            const Vec2 at{static_cast<float>((i % columns) * pitch + 6), static_cast<float>((i / columns) * pitch + 6)};
            // The outline lies outside the 48 pixel square, so it marks the limits without
            // covering ink that reaches the edge.
            painter.stroke_rect(Rect::from_size(at, {size, size}), CornerRadii{}, 1.0f, light.border, StrokeKind::Outside);
            paint_icon(static_cast<KitIcon>(i), painter, Rect::from_size(at, {size, size}), light.text);
        }
    });
    Pixels cut;
    cut.width = columns * pitch;
    cut.height = ((icon_count + columns - 1) / columns) * pitch;
    // Appends each row to a buffer that starts empty. Resizing it first, as the other sheet does,
    // would leave blank rows ahead of the picture.
    for (int y = 0; y < cut.height; ++y) cut.rgba.insert(cut.rgba.end(), p.at(0, y), p.at(0, y) + cut.width * 4);
    ASSERT_TRUE(test::write_png(test::picture_dir() / "kit-icons-48.png", cut));
}


// The pictures need the display of the kit_xvfb CTest fixture. They are registered only
// when they run under it, so that test discovery (which has no display) does not list
// copies of them that could only skip.
template <typename T>
void register_picture_test(const char* name, int line) {
    ::testing::RegisterTest("KitIconPictures", name, nullptr, nullptr, __FILE__, line,
                            []() -> KitIconPictures* { return new T(); });
}

// Only the presence of the variable counts, not its value. The initialiser is run for its side
// effect, and the bool merely gives it a place to run.
const bool registered = [] {
    // Under the fixture a missing display then fails the tests instead of hiding them.
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    // Each factory returns the shared fixture type, as GoogleTest requires within one suite. That
    // also lets the four tests use a single SetUpTestSuite and so a single screen.
    register_picture_test<EveryIconHasInkOnlyInsideItsSquare>("EveryIconHasInkOnlyInsideItsSquare", __LINE__);
    register_picture_test<EveryIconDiffersFromEveryOther>("EveryIconDiffersFromEveryOther", __LINE__);
    register_picture_test<ContactSheetOfAllIconsDarkAndLight>("ContactSheetOfAllIconsDarkAndLight", __LINE__);
    register_picture_test<LargeSheetForReview>("LargeSheetForReview", __LINE__);
    return true;
}();

}  // namespace
}  // namespace tv::kit
