/*
 * Checks how the save dialog matches factory names, words its header and queues its actions. Panel
 * hands its name, bank and view to show_save_panel in each frame, and the view lives on between
 * frames, so a draft typed in one frame is there in the next. A test sets these fields before
 * settle, then sends events and compares the whole queued list, which fixes the order of the
 * actions as well as their content.
 */
#include "../../kit/fields_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "ui/dialogs/save_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::test::click_at;
using kit::test::press;
using kit::test::release;
namespace a = app::actions;

// Two factory rigs and one user rig, so a lookup can be seen to skip the user's. The escape for é
// ends its literal early because the c of "cho" would otherwise be read as one more hex digit.
const std::vector<app::RigListEntry> library{{"Crystal Studio Clean", app::rig_bank_factory},
                                             {"\xC3\xA9" "cho Hall", app::rig_bank_factory},
                                             {"Mine", app::rig_bank_user}};

// These ids must be derived as the panel derives its own, or node and rect_of find nothing.
const kit::Id save_button = kit::id_from_pair(rig_name_panel_id, "save");
const kit::Id delete_button = kit::id_from_pair(rig_name_panel_id, "delete");

// The panel open over a 800 x 600 window, its actions gathered.
struct Panel : kit::test::FieldFrame {
    app::UiState view;
    std::string name = "Mine";
    std::uint8_t bank = app::rig_bank_user;
    std::vector<app::Action> queued;
    std::vector<std::pair<kit::Id, kit::Rect>> sensed;
    // Counts calls of the callback passed to the panel, so 0 means that the card was never drawn.
    int summaries = 0;

    Panel() {
        view.save_panel_open = true;
        // A one-time request that the panel clears when it takes it. Tests that do not type switch
        // it off before settle.
        view.focus_rig_name = true;
    }
    kit::FrameOutput show(std::vector<kit::InputEvent> events = {}) {
        // Only the latest frame is kept, so rect_of answers with current positions.
        sensed.clear();
        // The log is shared by whoever draws next, so it points here only while this step runs.
        kit::detail::allocation_rect_log = &sensed;
        const kit::FrameOutput out = step(std::move(events), [&](kit::Ui& ui) {
            app::FrameActions frame;
            show_save_panel(ui.context(), CurrentRig{name, bank, library}, view, frame, [&](kit::Ui&) { ++summaries; });
            queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
        });
        kit::detail::allocation_rect_log = nullptr;
        return out;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) show();
    }
    std::optional<kit::Rect> rect_of(kit::Id id) const {
        // The first match wins if an id was sensed twice in the frame.
        for (const auto& [sid, rect] : sensed)
            if (sid == id) return rect;
        return std::nullopt;
    }
    void click(kit::Id id) {
        const std::optional<kit::Rect> r = rect_of(id);
        ASSERT_TRUE(r);
        // Press and release go into separate frames at the same center, so the target must not
        // move between them.
        show({kit::PointerMoved{r->center()}, click_at(r->center(), true)});
        show({click_at(r->center(), false)});
        show();
    }
};

TEST(UiSavePanel, FactoryNamesMatchWithAsciiCaseFoldingOnly) {
    // The draft is trimmed and folded, and the answer is the library's own spelling: "  CRYSTAL
    // Studio clean \t" gives "Crystal Studio Clean". A mere prefix or a blank draft finds nothing.
    struct Case {
        std::string_view draft;
        std::optional<std::string> want;
    } cases[] = {
        {"crystal studio clean", "Crystal Studio Clean"},
        {"  CRYSTAL Studio clean \t", "Crystal Studio Clean"},
        {"\xC3\xA9" "CHO hall", "\xC3\xA9" "cho Hall"},
        {"\xC3\x89" "cho Hall", std::nullopt},  // differs only in a non-ASCII letter's case
        {"mine", std::nullopt},                  // a user rig is no factory rig
        {"Crystal Studio", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_rig_entry_folded(library, c.draft), c.want) << c.draft;
    EXPECT_EQ(find_rig_entry_folded({}, "Mine"), std::nullopt);
    // The note quotes the library's spelling, not the lower-case draft.
    EXPECT_EQ(factory_name_note(library, "crystal studio clean", false),
              "Crystal Studio Clean is a factory rig — your save is a second rig under Your Rigs, and the factory one "
              "stays read-only.");
    EXPECT_EQ(factory_name_note(library, "crystal studio clean", true),
              "“Crystal Studio Clean”是原厂音色 — 您的保存将新建为我的音色，原厂音色保持只读。");
    // É is the bytes C3 89 and é is C3 A9. Folding leaves both alone, so the names differ and
    // there is no note.
    EXPECT_EQ(factory_name_note(library, "\xC3\x89" "cho Hall", false), std::nullopt);
}

TEST(UiSavePanel, TitlesAndSubtitlesFollowTheBank) {
    struct Case {
        std::uint8_t bank;
        bool zh;
        std::string_view title, subtitle;
    } cases[] = {
        {0, false, "Save rig", "Factory rig · read-only; enter a name for your copy"},
        {1, false, "Update rig", "Your save · overwrite with Save or enter a new name"},
        {2, false, "Save rig", "Not saved yet · name this rig and press Save rig"},
        {7, false, "Save rig", "Your save · overwrite with Save or enter a new name"},
        {1, true, "更新音色", "自定义音色 · 可直接覆盖保存或输入新名称另存"},
    };
    for (const Case& c : cases) {
        const ModalTexts t = save_panel_texts(c.bank, c.zh);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.subtitle, c.subtitle);
        EXPECT_EQ(t.close_label, c.zh ? "取消" : "Cancel");
    }
}

TEST(UiSavePanel, TypedNameWithBlanksAndEnterSavesTheTrimmedName) {
    Panel p;
    p.settle();
    EXPECT_FALSE(p.view.focus_rig_name) << "the request was taken";
    EXPECT_EQ(p.kit.context().focused_id(), rig_name_editor_id());
    EXPECT_TRUE(p.view.text_focus);
    // The text reaches the name editor only because settle let the panel take the focus request.
    p.show({kit::TextEvent{"  My Tone  "}});
    p.show();
    EXPECT_EQ(p.view.rig_name_text, "  My Tone  ");
    p.show({press(Key::Enter)});
    p.show({release(Key::Enter)});
    // The edit carries the draft exactly as typed; trimming happens on the way to SaveRigAs, so
    // the view keeps its blanks.
    const std::vector<app::Action> want{a::EditRigName{"  My Tone  "}, a::SaveRigAs{"My Tone"}};
    EXPECT_EQ(p.queued, want);
    EXPECT_EQ(p.summaries > 0, true) << "the summary card is drawn";

    // A blank draft and Enter queue nothing.
    Panel blank;
    blank.settle();
    blank.show({kit::TextEvent{"   "}});
    blank.show({press(Key::Enter)});
    blank.show({release(Key::Enter)});
    // Trimmed, the draft is empty, so Enter has no name to save and only the edit remains.
    EXPECT_EQ(blank.queued, std::vector<app::Action>{a::EditRigName{"   "}});
}

TEST(UiSavePanel, TheButtonOverwritesSavesAsOrWaitsForAName) {
    struct Case {
        const char* what;
        std::string name;
        std::uint8_t bank;
        std::string draft;
        std::string label;
        bool enabled;
        std::vector<app::Action> want;
    } cases[] = {
        {"own rig, empty draft", "Mine", 1, "", "Save", true, {a::SaveRig{}}},
        {"own rig without a name", "", 1, "", "Save", false, {}},
        {"factory rig, empty draft", "Crystal Studio Clean", 0, "", "Save rig", false, {}},
        {"unsaved rig, empty draft", "Unsaved rig", 2, "  ", "Save rig", false, {}},
        {"factory rig, a name", "Crystal Studio Clean", 0, " Lead ", "Save rig", true, {a::SaveRigAs{"Lead"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p;
        p.view.focus_rig_name = false;
        p.name = c.name;
        p.bank = c.bank;
        p.view.rig_name_text = c.draft;
        p.settle();
        const auto node = p.node(save_button);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->label, c.label);
        EXPECT_EQ(node->enabled, c.enabled);
        // Disabled buttons are clicked too: they must still have a rectangle, and the click must
        // queue nothing.
        p.click(save_button);
        EXPECT_EQ(p.queued, c.want);
    }
}

TEST(UiSavePanel, DeleteOnlyForOwnRigsClosesThenAsks) {
    for (const std::uint8_t bank : {app::rig_bank_factory, app::rig_bank_user, std::uint8_t{2}}) {
        Panel p;
        p.view.focus_rig_name = false;
        p.bank = bank;
        p.settle();
        EXPECT_EQ(p.node(delete_button).has_value(), bank == app::rig_bank_user);
        // The other banks have no button, and click would fail on the missing rectangle.
        if (bank != app::rig_bank_user) continue;
        p.click(delete_button);
        // The panel is closed before the question is asked, and the request carries the rig's
        // name.
        const std::vector<app::Action> want{a::ShowSavePanel{false}, a::RequestDeleteRig{"Mine"}};
        EXPECT_EQ(p.queued, want);
    }
}

TEST(UiSavePanel, ClosingQueuesItsActionAndAClosedPanelDrawsNothing) {
    Panel p;
    p.settle();
    p.show({press(Key::Escape)});
    p.show({release(Key::Escape)});
    // Nothing applies the queued action here, so the panel is still open in the release frame; the
    // press must close it once and the release must add nothing.
    EXPECT_EQ(p.queued, std::vector<app::Action>{a::ShowSavePanel{false}});
    Panel closed;
    closed.view.save_panel_open = false;
    closed.settle();
    EXPECT_EQ(closed.summaries, 0);
    EXPECT_FALSE(closed.node(save_button));
}

}  // namespace
}  // namespace tv::ui
