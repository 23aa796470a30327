#include "kit/ids.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tv::kit {
namespace {

// Values recorded from a run: ids must not change between runs, builds or machines,
// since a saved language choice is found under one of them.
TEST(KitIds, NumberedSiblingsDifferAndStayTheSameAcrossRuns) {
    const Id x = root_id("panel-x");
    const Id y = root_id("panel-y");
    const Id x0 = id_with_str(x, "seg", 0);
    const Id x1 = id_with_str(x, "seg", 1);
    const Id y0 = id_with_str(y, "seg", 0);
    EXPECT_NE(x0, x1);
    EXPECT_NE(x0, y0);
    EXPECT_NE(x1, y0);
    EXPECT_EQ(x0, id_with_str(x, "seg", 0));

    EXPECT_EQ(x0.value(), 0xaa5b614160e1e0bdULL);
    EXPECT_EQ(x1.value(), 0x23d085df9a283c9cULL);
    EXPECT_EQ(y0.value(), 0xeec8f4506cc46cfbULL);
    EXPECT_EQ(root_id("zelko.language.selection").value(), 0xf686b52d5c37bbdaULL);
}

TEST(KitIds, EveryFormGivesItsOwnId) {
    const Id x = root_id("x");
    const std::set<std::uint64_t> ids{
        x.value(),
        x.with("hover").value(),
        child_id(x, "hover").value() ^ 0,  // the same as the line above
        id_with_index(x, 0).value(),
        id_with_index(x, 1).value(),
        child_id(x, "").value(),
        id_with_str(x, "", 0).value(),
        id_with_text(x, "tv-fader", 0, 0).value(),
        id_with_text(x, "tv-fader", 1, 0).value(),
        id_from_pair(x, "hover").value(),
        id_hash_str("zenvik-window-control", 0).value(),
        id_hash_str("zenvik-window-control", 1).value(),
        root_id("hover").value(),
        child_id(x, "ab").with("c").value(),
        child_id(x, "a").with("bc").value(),
        id_with_key(x, "voice-row", 0, "Rig").value(),
        id_with_key(x, "voice-row", 1, "Rig").value(),
        id_with_key(x, "voice-row", 0, "Rig ").value(),
    };
    EXPECT_EQ(ids.size(), 17u);  // 18 lines, two of them the same id
    EXPECT_EQ(x.with("hover"), child_id(x, "hover"));
}

TEST(KitIds, NoIdIsZero) {
    EXPECT_EQ(Id::from_hash(0).value(), 1u);
    EXPECT_EQ(Id::from_hash(7).value(), 7u);
    // Folding to Dear ImGui's 32 bits can also meet 0.
    EXPECT_EQ(imgui_id(Id::from_hash(0x0000000100000001ULL)), 1u);
    EXPECT_EQ(imgui_id(Id::from_hash(0x1234567800000000ULL)), 0x12345678u);
    static_assert(root_id("zelko.language.active").value() != 0, "ids are compile-time constants");
}

}  // namespace
}  // namespace tv::kit
