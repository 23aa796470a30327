/*
 * Checks the rig list twice: as the sequence of lines it is made of, and as drawn rows that react
 * to the pointer. The first test runs rigs through filter_rig_rows and rig_list_lines and compares
 * the result as plain text. The second draws rows in a ViewFrame, looks up their rectangles by id,
 * then hovers and clicks them and reads the queued actions. Both rely on the pair of name and bank
 * to tell an own rig from a factory rig of the same name.
 */
#include "ui/browser/rig_list.hpp"

#include "../../app/app_fixture.hpp"
#include "../side/view_frame.hpp"
#include "app/state/app_frames.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "ui/browser/rig_browser.hpp"
#include "ui/browser/rig_filter.hpp"
#include "studio/studio_color.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::ui {
namespace {

using test::ViewFrame;

// The list as text: "H:" headings, "N:" notes, "R:" rows (name/bank), "-" gaps.
std::vector<std::string> listed(const std::vector<app::RigListEntry>& rigs, std::string_view filter,
                                std::uint8_t category, bool chinese = false) {
    // The same filter and style go to the row selection and to the line builder, which needs them
    // again for its notes and for choosing the headings. Passing different values would pair rows
    // with the wrong headings.
    const RigRows rows = filter_rig_rows(rigs, filter, category);
    RigListInputs in;
    in.user = rows.user;
    in.factory = rows.factory;
    in.has_user_rigs = rows.has_user_rigs;
    in.filter = filter;
    in.category = category;
    in.chinese = chinese;
    std::vector<std::string> out;
    for (const RigListLine& line : rig_list_lines(in)) {
        switch (line.kind) {
            case RigListLine::Kind::Heading: out.push_back("H:" + line.text); break;
            case RigListLine::Kind::Note: out.push_back("N:" + line.text); break;
            case RigListLine::Kind::Row:
                out.push_back("R:" + line.entry->name + "/" + std::to_string(line.entry->bank));
                break;
            case RigListLine::Kind::Gap: out.push_back("-"); break;
        }
    }
    return out;
}

// Gives the first n lines, or all of them when there are fewer. A list that came out too short
// then fails the comparison with a readable difference instead of reading past its end.
std::vector<std::string> head(const std::vector<std::string>& lines, std::size_t n) {
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size()))};
}

class UiRigList : public app::test::AppFixture {};

TEST_F(UiRigList, SectionsOnAFirstStartAndWhileSearching) {
    const std::vector<app::RigListEntry> factory = app->rig.rig_list;
    ASSERT_EQ(factory.size(), 36u) << "a first start has no own rigs";
    // A filter of blanks has to give the same sections as no filter, including the "none yet"
    // note, which a real search does not show.
    for (const char* filter : {"", "   "}) {
        SCOPED_TRACE(filter);
        const std::vector<std::string> lines = listed(factory, filter, rig_category_all);
        EXPECT_EQ(head(lines, 5), (std::vector<std::string>{"H:YOURS", "N:none yet", "-", "H:FACTORY (36)",
                                                             "R:Crystal Studio Clean/0"}));
        // Four lines come before the rigs: the own heading, its note, the gap and the factory
        // heading. With 36 rows that makes 40.
        EXPECT_EQ(lines.size(), 4u + 36u);
    }
    EXPECT_EQ(head(listed(factory, "", rig_category_all, true), 4),
              (std::vector<std::string>{"H:我的音色", "N:暂无保存", "-", "H:原厂音色 (36)"}));

    const std::vector<std::string> metal = listed(factory, "", 2);
    // rfind with start position 0 tests for a prefix, so the number of Metal rigs is left open.
    // With no own rigs and a style chosen, the own heading, its note and the gap all drop out,
    // which puts the factory heading first.
    EXPECT_EQ(metal.front().rfind("H:FACTORY (", 0), 0u) << "no \"none yet\" under a style";

    // The note quotes the filter after trimming, so the blanks typed around "zzz" do not show up
    // between the quotation marks.
    EXPECT_EQ(listed(factory, "  zzz ", rig_category_all), (std::vector<std::string>{"N:No rig matches “zzz”"}));
    EXPECT_EQ(listed(factory, " zzz", rig_category_all, true), (std::vector<std::string>{"N:未找到匹配“zzz”的音色"}));

    std::vector<app::RigListEntry> saved = factory;
    saved.push_back({"Bedroom Crunch", 1});
    saved.push_back({"Hard Rock Anthem", 1});
    // Own rigs saved, none matching: neither the own heading nor "none yet".
    EXPECT_EQ(listed(saved, "djent", rig_category_all),
              (std::vector<std::string>{"H:FACTORY (1)", "R:Djent Precision/0"}));
    EXPECT_EQ(listed(saved, "zzz", rig_category_all), (std::vector<std::string>{"N:No rig matches “zzz”"}));
    // The own heading counts the matching own rigs only; a factory twin is its own row.
    EXPECT_EQ(head(listed(saved, "anthem", rig_category_all), 5),
              (std::vector<std::string>{"H:YOURS (1)", "R:Hard Rock Anthem/1", "-", "H:FACTORY (1)",
                                        "R:Hard Rock Anthem/0"}));
    // Style 2 narrows the factory section while both own rigs stay, so the own heading still
    // counts 2.
    EXPECT_EQ(head(listed(saved, "", 2), 4),
              (std::vector<std::string>{"H:YOURS (2)", "R:Bedroom Crunch/1", "R:Hard Rock Anthem/1", "-"}));
}

TEST_F(UiRigList, RowsLoadDeleteAndShowTheirState) {
    const std::string long_name = "A Very Long Rig Name That Cannot Possibly Fit Into The Row";
    // The first two entries differ in bank alone, so every check on them shows whether the bank is
    // part of the comparison. The third is too long for its row.
    const std::vector<app::RigListEntry> rows{{"Crystal Studio Clean", 0}, {"Crystal Studio Clean", 1}, {long_name, 1}};
    // The checks on the active row, and the click that queues nothing, need this factory rig to be
    // the loaded one.
    ASSERT_EQ(app->rig.rig_name, "Crystal Studio Clean");
    ASSERT_EQ(app->rig.kind, app::RigKind::Factory);
    const app::AppView view = app::app_view(*app);
    ViewFrame f;
    const ViewFrame::Body body = [&](kit::Ui& ui, app::FrameActions& actions) {
        // Ends the region 200 points right of the cursor, which fixes the widths checked below.
        // The object is a named local so that it lasts while the rows are drawn.
        const kit::RegionRightEdge edge(kit::cursor_position(ui).x + 200.0f);
        for (const app::RigListEntry& e : rows) draw_rig_list_row(ui, e, view, actions);
    };
    // One frame has to be drawn before rect_of can find anything.
    f.show({}, body);
    const kit::Id panel = test::root_panel();
    // Row and delete ids are keyed by bank as well as name; without the bank, the two "Crystal
    // Studio Clean" rows would share one id.
    const auto row = [&](std::uint8_t bank, std::string_view name) { return kit::id_with_key(panel, "voice-row", bank, name); };
    const auto del = [&](std::string_view name) { return kit::id_with_key(panel, "voice-delete", 1, name); };
    const std::optional<kit::Rect> factory_row = f.rect_of(row(0, "Crystal Studio Clean"));
    const std::optional<kit::Rect> own_row = f.rect_of(row(1, "Crystal Studio Clean"));
    const std::optional<kit::Rect> own_delete = f.rect_of(del("Crystal Studio Clean"));
    ASSERT_TRUE(factory_row && own_row && own_delete);
    EXPECT_FLOAT_EQ(factory_row->width(), 200.0f);
    EXPECT_FLOAT_EQ(factory_row->height(), 27.0f);
    // An own row gives up 22 points for the delete button and 2 for the gap before it: 200 - 22 -
    // 2 = 176.
    EXPECT_FLOAT_EQ(own_row->width(), 176.0f);
    EXPECT_FLOAT_EQ(own_delete->width(), 22.0f);
    EXPECT_FLOAT_EQ(own_delete->height(), 26.0f);
    EXPECT_FLOAT_EQ(own_delete->min.x, own_row->max.x + 2.0f);
    EXPECT_FALSE(f.rect_of(kit::id_with_key(panel, "voice-delete", 0, "Crystal Studio Clean")))
        << "factory rows have no delete button";
    // A row does not shrink below 60: 30 points less the 24 for the button would leave 6.
    EXPECT_FLOAT_EQ(rig_row_width(30.0f, true), 60.0f);

    // Only the factory row is active: the own twin is drawn plain.
    EXPECT_TRUE(rig_row_active({"Crystal Studio Clean", 0}, view));
    EXPECT_FALSE(rig_row_active({"Crystal Studio Clean", 1}, view));
    // Unlike the filter, the test for the loaded rig respects case.
    EXPECT_FALSE(rig_row_active({"crystal studio clean", 0}, view));
    EXPECT_NEAR(kit::test::only(f.drawn, f.theme.accent_wash).bounds().min.y, factory_row->min.y, 1.0f);
    EXPECT_NEAR(kit::test::only(f.drawn, f.theme.accent_wash).bounds().max.y, factory_row->max.y, 1.0f);

    // The delete glyph shows only while its row or the button is hovered, red over the button.
    const kit::Color hover_fill = studio::linear_multiply(f.theme.danger, 0.18f);
    // Has to run before the first hover, since hovering is what brings the danger colour into the
    // frame.
    EXPECT_FALSE(kit::test::has_color(f.drawn, f.theme.danger));
    f.hover(del("Crystal Studio Clean"), body);
    EXPECT_TRUE(kit::test::has_color(f.drawn, f.theme.danger));
    EXPECT_TRUE(kit::test::has_color(f.drawn, hover_fill));
    EXPECT_EQ(f.output.tooltip, "Delete rig");
    EXPECT_EQ(f.output.cursor, kit::CursorIcon::Hand);

    // A long name is cut short in the row and whole in its tooltip.
    f.hover(row(1, long_name), body);
    EXPECT_EQ(f.output.tooltip, long_name);

    f.click(row(0, "Crystal Studio Clean"), body);
    EXPECT_TRUE(f.queued.empty()) << "the loaded row queues nothing";
    f.click(row(1, "Crystal Studio Clean"), body);
    ASSERT_EQ(f.queued.size(), 1u);
    EXPECT_EQ(std::get<app::actions::LoadRig>(f.queued[0]).rig, (app::RigListEntry{"Crystal Studio Clean", 1}));
    // Emptied so that the next size check counts the delete click alone.
    f.queued.clear();
    f.click(del("Crystal Studio Clean"), body);
    ASSERT_EQ(f.queued.size(), 1u);
    // The click on the button asks for a deletion and does not also load the row beside it. The
    // action carries the name without a bank, as factory rows have no such button.
    EXPECT_EQ(std::get<app::actions::RequestDeleteRig>(f.queued[0]).name, "Crystal Studio Clean");

    // Assistive technology hears the name, the selection and "Delete " + name in every language.
    f.kit.context().set_accessibility(true);
    // A new frame is needed after switching accessibility on, so that the nodes read below come
    // from a frame drawn with it.
    f.show({}, body);
    const std::optional<kit::AccessNode> loaded = f.kit.context().read_access_node(row(0, "Crystal Studio Clean"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->label, std::optional<std::string>("Crystal Studio Clean"));
    EXPECT_EQ(loaded->selected, std::optional<bool>(true));
    const std::optional<kit::AccessNode> bin = f.kit.context().read_access_node(del("Crystal Studio Clean"));
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->label, std::optional<std::string>("Delete Crystal Studio Clean"));
}

}  // namespace
}  // namespace tv::ui
