/*
 * Checks how the rig browser picks its rows from a text filter and a style number. Single names go
 * through name_contains_filter, then whole lists through filter_rig_rows, which splits bank 0
 * (factory) from bank 1 (own) and applies the style to the factory side alone. The last cases
 * cover one row at a time and the label shown for a style number.
 */
#include "ui/browser/rig_filter.hpp"

#include "engine/rigs/factory_rigs.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

TEST(UiRigFilter, NamesMatchTrimmedLowerCasedSubstrings) {
    struct Case {
        const char* name;
        const char* filter;
        bool matches;
    };
    // Trimming touches only the ends of the filter: the doubled space inside "rock  anthem" stays
    // and finds nothing, while a filter of blanks shrinks to nothing and matches. Case folding has
    // to reach past ASCII, as the German and Cyrillic rows show.
    const Case cases[] = {
        {"Hard Rock Anthem", "ROCK", true},
        {"Hard Rock Anthem", "rock anthem", true},
        {"Hard Rock Anthem", "rock  anthem", false},
        {"Hard Rock Anthem", "  anthem\t", true},
        {"Hard Rock Anthem", "   ", true},
        {"Hard Rock Anthem", "", true},
        {"Hard Rock Anthem", "zzz", false},
        {" Leading", " lead", true},  // the name keeps its space, the filter loses its own
        {"Ärger Über", "äRGER über", true},
        {"ГРОМКИЙ Звук", "громкий", true},
        {"钢琴音色", "钢琴", true},
        {"\u3000", "\u3000", true},  // ideographic space trims to nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_contains_filter(c.name, c.filter), c.matches) << c.name << " / " << c.filter;
}

TEST(UiRigFilter, OwnRigsIgnoreTheStyleFactoryRigsKeepIt) {
    std::vector<app::RigListEntry> rigs;
    // Factory names go in first, so the 36-entry prefix used further down holds no own rig.
    for (const std::string_view name : engine::factory_rig_names()) rigs.push_back({std::string(name), 0});
    rigs.push_back({"Metal Tone", 1});
    rigs.push_back({"My Clean", 1});
    rigs.push_back({"Crystal Studio Clean", 1});

    const RigRows metal = filter_rig_rows(rigs, "", 2);
    EXPECT_TRUE(metal.has_user_rigs);
    EXPECT_EQ(metal.user.size(), 3u) << "the style does not apply to own rigs";
    ASSERT_FALSE(metal.factory.empty());
    for (const app::RigListEntry& e : metal.factory) EXPECT_EQ(engine::rig_category(e.name), engine::RigCategory::Metal);

    const RigRows clean = filter_rig_rows(rigs, " clean ", 2);
    // The own "Crystal Studio Clean" stays although style 2 drops its factory twin.
    EXPECT_EQ(clean.user, (std::vector<app::RigListEntry>{{"My Clean", 1}, {"Crystal Studio Clean", 1}}));
    EXPECT_TRUE(clean.factory.empty()) << "no Metal rig is called clean";

    const RigRows all = filter_rig_rows(rigs, "", rig_category_all);
    EXPECT_EQ(all.factory.size(), engine::factory_rig_names().size());
    EXPECT_EQ(all.factory.front().name, "Crystal Studio Clean") << "list order kept";

    EXPECT_FALSE(filter_rig_rows(std::span(rigs).first(36), "", rig_category_all).has_user_rigs);
    EXPECT_TRUE(rig_matches_filter({"Hard Rock Anthem", 0}, "rock", 1));
    EXPECT_FALSE(rig_matches_filter({"Hard Rock Anthem", 1}, "rock", rig_category_all)) << "own rigs are not factory rows";
    EXPECT_FALSE(rig_matches_filter({"Hard Rock Anthem", 0}, "rock", 2));
    EXPECT_TRUE(rig_matches_filter({"Not A Factory Name", 0}, "", 5)) << "an unknown name counts as Ambient";
}

TEST(UiRigFilter, CategoryLabels) {
    const char* english[] = {"Clean", "Rock", "Metal", "Lead", "Blues", "Ambient", "All"};
    const char* chinese[] = {"清音", "摇滚", "金属", "主音", "布鲁斯", "氛围", "全部"};
    // Numbers 0 to 5 are styles and 6 is All; 200, past the table, reads All too.
    for (std::uint8_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rig_category_label(false, i), english[i]);
        EXPECT_EQ(rig_category_label(true, i), chinese[i]);
    }
    EXPECT_EQ(rig_category_label(false, 200), "All");
}

}  // namespace
}  // namespace tv::ui
