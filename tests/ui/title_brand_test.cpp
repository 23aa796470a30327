/*
 * Tests how the title bar's brand fits the rig name to its room, and that an empty rig name
 * allocates no name area. The first test calls brand_name with fixed widths; the second records
 * the ids allocated while drawing and searches them for the name's id.
 */
#include "../kit/kit_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/title_brand.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv::ui {
namespace {

TEST(TitleBrand, NameRoomMarkerAndTooltip) {
    kit::test::HeadlessKit kit;
    kit.frame({}, [](kit::Context&) {
        EXPECT_FALSE(brand_name("", true, 500.0f, 8.0f).shown);
        EXPECT_FALSE(brand_name("Lead", false, 31.9f, 8.0f).shown) << "under 32 points no name";
        const BrandName fits = brand_name("Lead", true, 300.0f, 8.0f);
        EXPECT_TRUE(fits.shown);
        EXPECT_TRUE(fits.marker);
        EXPECT_EQ(fits.name, "Lead");
        EXPECT_EQ(fits.tooltip, "") << "a whole name needs no tooltip";
        const std::string long_name = "Ambient Shimmer Wash with a very long tail of words";
        const BrandName cut = brand_name(long_name, true, 80.0f, 8.0f);
        EXPECT_NE(cut.name, long_name);
        // Once cut, the tooltip holds the whole name, led by the bullet only when the second
        // argument is true.
        EXPECT_EQ(cut.tooltip, "\u2022 " + long_name);
        EXPECT_EQ(brand_name(long_name, false, 80.0f, 8.0f).tooltip, long_name);
    });
}

TEST(TitleBrand, EmptyRigNameShowsOnlyLogoAndProduct) {
    for (const std::string_view name : {std::string_view{}, std::string_view{"Lead"}}) {
        kit::test::HeadlessKit kit;
        std::vector<kit::Id> sensed;
        // Gets its real value inside the frame, because it derives from the root Ui's panel id.
        kit::Id brand_id = kit::Id::from_hash(1);
        kit::detail::allocation_log = &sensed;
        kit.frame({}, [&](kit::Context& ctx) {
            kit::Ui root(ctx);
            brand_id = kit::panel_id(root).with("tv-brand-name");
            EXPECT_FALSE(draw_title_brand(root, name, true, 100.0f));
        });
        // The global log points at a vector local to this iteration, so it must not outlive it.
        kit::detail::allocation_log = nullptr;
        const bool drawn = std::find(sensed.begin(), sensed.end(), brand_id) != sensed.end();
        EXPECT_EQ(drawn, !name.empty()) << name;
    }
}

}  // namespace
}  // namespace tv::ui
