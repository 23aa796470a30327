/*
 * Checks the about dialog from its plain text helpers up to its drawn parts: the copied text,
 * shortened paths, the facts card, links and the footer. info_with supplies the data, and its id
 * is the root from which the tests derive the ids of links and buttons. Controls are operated by
 * keyboard: one frame asks for focus, another draws with it, and a third carries the key. Geometry
 * is read from the last item, from captured vertices or from a log of allocated rectangles.
 */
#include "../controls_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/about.hpp"
#include "kit/ui.hpp"
#include "../window_host_recorder.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tv::kit {
namespace {

using test::ControlFrame;

// `facts` is a count from 0 to 2, and a larger one adds nothing more. The facts keep this order,
// which the copied text and the card height rely on.
AboutInfo info_with(int facts, bool folder) {
    AboutInfo info;
    info.product_id = "tessarvolind";
    info.name = "Tessarvolind";
    info.version = "0.1.14";
    info.id = root_id("about-test");
    if (facts > 0) info.facts.push_back({"Sample rate", "48000 Hz", true});
    if (facts > 1) info.facts.push_back({"Buffer", "128 frames", true});
    if (folder) info.folder = AboutFolder{"Preset folder", "/home/ana/Music/rigs"};
    return info;
}

TEST(KitAbout, CopiedTextHasOneLinePerFactAndNoFinalLineFeed) {
    const DialogTexts& en = dialog_texts_for(Language::English);
    EXPECT_EQ(about_copy_text(info_with(2, true), en),
              "Tessarvolind v0.1.14\n"
              "Build: Official Direct Release\n"
              "Platform: Linux · x86_64\n"
              "Sample rate: 48000 Hz\n"
              "Buffer: 128 frames\n"
              "Preset folder: /home/ana/Music/rigs");
    // Without facts or a folder the text ends with the platform line, so its last character is the
    // 4 of x86_64; a closing line feed would show up here.
    EXPECT_EQ(about_copy_text(info_with(0, false), en).back(), '4');
}

TEST(KitAbout, HomeFoldersAreShortened) {
    // Only a whole user folder with something below it becomes a tilde. Kept as they are: a longer
    // first folder name, a path that ends at the user's folder, an empty user name, and a path
    // that does not start at the root.
    struct Case {
        std::string_view path, shown;
    } cases[] = {{"/home/ana/Music/rigs", "~/Music/rigs"}, {"/homework/x", "/homework/x"},
                 {"/home/ana", "/home/ana"},             {"/Users/bo/Library/x", "~/Library/x"},
                 {"/home//x", "/home//x"},               {"relative/home/ana/x", "relative/home/ana/x"}};
    for (const Case& c : cases) EXPECT_EQ(shorten_home_path(c.path), c.shown) << c.path;
}

TEST(KitAbout, FactsCardTakesNoSpaceWhenEmptyAndStacksRowsDividersFolder) {
    ControlFrame f;
    const DialogTexts& en = dialog_texts_for(Language::English);
    float before = 0.0f;
    float after = 0.0f;
    // Starts as true, so the check below proves that the card returned false.
    bool pressed = true;
    f.run({}, [&](Ui& ui) {
        before = ImGui::GetCursorScreenPos().y;
        pressed = about_facts_card(ui, f.theme, info_with(0, false), en);
        after = ImGui::GetCursorScreenPos().y;
    });
    EXPECT_FALSE(pressed);
    // Equal cursor positions also rule out item spacing added around an empty card.
    EXPECT_EQ(before, after);
    EXPECT_TRUE(f.drawn.empty());
    // Margins 4 + row 28 + divider 1 + row 28 + divider 1 + folder (6 + 36 + 6) + 4.
    float h = 0.0f;
    f.run({}, [&](Ui& ui) {
        about_facts_card(ui, f.theme, info_with(2, true), en);
        h = ImGui::GetItemRectSize().y;
    });
    EXPECT_EQ(h, 114.0f);
    f.run({}, [&](Ui& ui) {
        about_facts_card(ui, f.theme, info_with(0, true), en);
        h = ImGui::GetItemRectSize().y;
    });
    // The folder row's 48 and the two margins of 4 make 56.
    EXPECT_EQ(h, 56.0f) << "no divider before a lone folder row";
}

TEST(KitAbout, LinkOpensItsAddressAndFooterStacksWhenNarrow) {
    ControlFrame f;
    test::RecordingWindowHost host(f.kit.context());
    const Id link = root_id("about-test").with("link-web");
    auto body = [&](Ui& ui) { link_row_show(ui, f.theme, link, "Website", product_page_address("tessarvolind")); };
    // The checks on role and label read the frame's access nodes, so accessibility is switched on
    // before the frames that are examined.
    f.kit.context().set_accessibility(true);
    f.run({}, [&](Ui& ui) { ui.context().request_focus(link); body(ui); });
    const FrameOutput described = f.run({}, body);
    ASSERT_TRUE(described.access_nodes.contains(link));
    EXPECT_EQ(described.access_nodes.at(link).role, WidgetKind::Link);
    EXPECT_EQ(described.access_nodes.at(link).label, "Website");
    f.run({test::press(Key::Enter)}, body);
    EXPECT_EQ(host.addresses, std::vector<std::string>{"https://zenviksoftware.com/tessarvolind/"});
    // A product id that is not known leads to the site's front page instead of a page of its own.
    EXPECT_EQ(product_page_address("something-else"), "https://zenviksoftware.com/");

    const AboutFooterWidths w{300.0f, 180.0f};
    // 300 + 180 and a gap of 16 need 496 points, so 495 stacks and 496 does not. With false as the
    // last argument even 100 does not stack.
    EXPECT_TRUE(about_footer_stacked(w, 495.0f, true));
    EXPECT_FALSE(about_footer_stacked(w, 496.0f, true));
    EXPECT_FALSE(about_footer_stacked(w, 100.0f, false));

    AboutInfo info = info_with(1, false);
    info.show_notices = true;
    info.show_shortcuts = true;
    // Shared by the frames below and written by the panel, so it is compared only after the frame
    // with the key press.
    std::uint8_t result = 0;
    const Id notices = info.id.with("notices");
    auto footer = [&](Ui& ui) { about_panel_show(ui, f.theme.text_muted, info, dialog_texts_for(Language::English), result); };
    f.run({}, [&](Ui& ui) { ui.context().request_focus(notices); footer(ui); });
    f.run({}, footer);
    f.run({test::press(Key::Space)}, footer);
    EXPECT_EQ(result, about_pressed_notices);
}

TEST(KitAbout, LongFactValueIsShortenedShortOneRightAligned) {
    ControlFrame f;
    f.theme.reduce_motion = true;
    const Id row = root_id("about-test").with("fact");
    f.run({}, [&](Ui& ui) { spec_fact_row(ui, f.theme, row, "Folder", "x", false); });  // fonts built
    // Captured inside the child region, so it holds the row's own vertices and nothing drawn
    // around them.
    test::DrawCapture inner;
    f.run({}, [&](Ui& ui) {
        ImGui::BeginChild("narrow", ImVec2(200, 40));
        inner = test::capture_drawing(
            [&](const Painter&) { spec_fact_row(ui, f.theme, row, "Folder", std::string(80, 'x'), false); });
        ImGui::EndChild();
    });
    // Bounds mean something only if text in this colour was painted at all, so the test stops here
    // otherwise.
    ASSERT_FALSE(test::only(inner, f.theme.text).empty());
    const Rect ink = test::only(inner, f.theme.text).bounds();
    // The value must end before the right margin of 12, at 188, with half a point of slack.
    // Comparing with the width alone works because the region starts at x = 0.
    EXPECT_LE(ink.max.x, 200.0f - 12.0f + 0.5f);
    f.run({}, [&](Ui& ui) {
        ImGui::BeginChild("wide", ImVec2(400, 40));
        inner = test::capture_drawing([&](const Painter&) { spec_fact_row(ui, f.theme, row, "Rate", "48 kHz", false); });
        ImGui::EndChild();
    });
    // The last glyph's ink may end a little before its advance, hence the wider tolerance around
    // 388.
    EXPECT_NEAR(test::only(inner, f.theme.text).bounds().max.x, 400.0f - 12.0f, 1.5f);
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitAbout, FooterLinksShareTheButtonsCentreLine) {
    ControlFrame f;
    f.theme.reduce_motion = true;
    AboutInfo info = info_with(1, false);
    info.show_notices = true;
    info.show_shortcuts = true;
    std::uint8_t result = 0;
    std::vector<std::pair<Id, Rect>> sensed;
    auto footer = [&](Ui& ui) {
        // 720 points leave room for links and buttons on one row; stacked, they would have no
        // common centre line.
        ImGui::BeginChild("wide-footer", ImVec2(720, 80));
        about_panel_show(ui, f.theme.text_muted, info, dialog_texts_for(Language::English), result);
        ImGui::EndChild();
    };
    f.run({}, footer);
    f.run({}, footer);
    // The log is a global pointer to a local vector. It is set for one settled frame and must be
    // cleared before the vector goes out of scope, or later drawing would write through a dangling
    // pointer.
    detail::allocation_rect_log = &sensed;
    f.run({}, footer);
    detail::allocation_rect_log = nullptr;
    std::optional<Rect> link, button;
    // If an id was logged more than once, its last rectangle wins.
    for (const auto& [id, r] : sensed) {
        if (id == info.id.with("link-priv")) link = r;
        if (id == info.id.with("notices")) button = r;
    }
    ASSERT_TRUE(link && button);
    EXPECT_NEAR(link->center().y, button->center().y, 0.5f);
}

}  // namespace
}  // namespace tv::kit
