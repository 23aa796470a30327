/*
 * Checks the confirm and unsaved-changes dialogs: how typed text is matched, which key gives which
 * decision, and that a decision is reported once. The dialogs are drawn anew in each frame and
 * return their decision from show(), while the typed text stays in the context's temporary memory
 * under the dialog's id. TypedDialog wraps that cycle, and a test calls open() before it types or
 * presses keys. The later tests cover frames whose first pass is discarded, where a decision has
 * to reach the rerun but not a later opening.
 */
#include "../dialog_fixture.hpp"
#include "kit/dialogs/confirm_dialog.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::DialogKit;
using test::press;
using test::release;

// The tests derive the ids of stored values and of the checkbox from this one. Sharing it is
// harmless, since each test has a context of its own.
const Id dialog_id = root_id("confirm-test").with("delete-rig");

TEST(KitConfirm, TypedMatchCountsCharactersExactly) {
    // The expected values are, in order: matching characters from the start, characters typed,
    // characters in the token, whether something is wrong, and whether it is complete. "Groesse"
    // against "Größe" shares only "Gr", so it gives 2, 7 and 5 and is wrong.
    struct Case {
        std::string_view token, typed;
        TypedMatch want;
    } cases[] = {
        {"Delete", "delete", {0, 6, 6, true, false}},
        {"Delete", "Delete ", {6, 7, 6, true, false}},
        {"Delete", "Del", {3, 3, 6, false, false}},
        {"Delete", "Delete", {6, 6, 6, false, true}},
        {"", "", {0, 0, 0, false, true}},
        {"Größe", "Grö", {3, 3, 5, false, false}},  // two letters outside ASCII count once each
        {"Größe", "Größe", {5, 5, 5, false, true}},
        {"Größe", "Groesse", {2, 7, 5, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " / " + std::string(c.typed));
        EXPECT_EQ(typed_match(c.token, c.typed), c.want);
    }
}

// Types into a dialog's field once it holds the keyboard (focus is asked on the first frame).
struct TypedDialog {
    DialogKit d;
    ConfirmDialog dialog;
    // The result of the last drawn frame, so None again one frame after a decision. `decisions`
    // keeps the count over all frames.
    ConfirmDecision decision = ConfirmDecision::None;
    int decisions = 0;
    bool shown = true;

    TypedDialog() {
        dialog.id = dialog_id;
        dialog.kind = ConfirmKind::Delete;
        dialog.body = "The rig is removed from the library.";
        dialog.token = "Delete";
    }
    void frame(std::vector<InputEvent> events = {}) {
        d.frame(std::move(events), [&](Context& ctx) {
            // Without show() the dialog counts as closed, and `decision` keeps its earlier value.
            if (!shown) return;
            decision = dialog.show(ctx);
            if (decision != ConfirmDecision::None) ++decisions;
        });
    }
    void open() {
        // The first frame only asks for focus; the others let the field receive it before text
        // arrives.
        for (int i = 0; i < 4; ++i) frame();
    }
    void type(std::string_view text) {
        // An empty frame follows the text, so a later key press finds the field already updated.
        frame({TextEvent{std::string(text)}});
        frame();
    }
    void enter() {
        // The release has its own frame, so the next Enter is a new press. It also means that
        // `decision` shows the frame after the answer, not the answer itself.
        frame({press(Key::Enter)});
        frame({release(Key::Enter)});
    }
    std::string typed() {
        // A missing entry reads as empty text, so text that was cleared and text that was never
        // typed look the same.
        return d.kit.context().read_temp<std::string>(dialog_id.with("dk-confirm-typed")).value_or("");
    }
};

TEST(KitConfirm, TypedTokenGatesConfirmAndEnterShakesWhenIncomplete) {
    TypedDialog t;
    t.open();
    t.type("Del");
    EXPECT_EQ(t.typed(), "Del");
    EXPECT_EQ(typed_match("Delete", t.typed()), (TypedMatch{3, 3, 6, false, false})) << "the counter shows 3 / 6";
    t.enter();
    EXPECT_EQ(t.decisions, 0);
    // The stored value is optional, and the check asks only whether it exists, not what time it
    // holds.
    EXPECT_TRUE(t.d.kit.context().read_temp<double>(dialog_id.with("dk-shake"))) << "a wrong Enter shakes";
    // Added to the "Del" that the refused Enter left in the field, which completes the token.
    t.type("ete");
    t.enter();
    EXPECT_EQ(t.decisions, 1);
    EXPECT_EQ(t.decision, ConfirmDecision::None) << "reported once";
    EXPECT_EQ(t.typed(), "") << "a decision clears the typed text";
}

TEST(KitConfirm, EnterAnswersByTheRules) {
    // Without a token, or with an empty one, Enter confirms at once. With enter_cancels it
    // cancels, even when the token has been typed in full.
    struct Case {
        std::optional<std::string_view> token;
        bool enter_cancels;
        std::string_view typing;
        ConfirmDecision want;
    } cases[] = {
        {std::nullopt, false, "", ConfirmDecision::Confirm},
        {"", false, "", ConfirmDecision::Confirm},  // an empty token is complete at once
        {"Delete", true, "Delete", ConfirmDecision::Cancel},
        {std::nullopt, true, "", ConfirmDecision::Cancel},
    };
    for (const Case& c : cases) {
        TypedDialog t;
        t.dialog.token = c.token;
        t.dialog.enter_cancels = c.enter_cancels;
        t.open();
        if (!c.typing.empty()) t.type(c.typing);
        ConfirmDecision got = ConfirmDecision::None;
        // Only the press is sent, not enter(), because the frame with the release would replace
        // the decision with None.
        t.frame({press(Key::Enter)});
        got = t.decision;
        EXPECT_EQ(got, c.want);
    }
    // Escape needs no typed text: it cancels while the token is still missing.
    TypedDialog t;
    t.open();
    t.frame({press(Key::Escape)});
    EXPECT_EQ(t.decision, ConfirmDecision::Cancel);
}

TEST(KitConfirm, DontAskAgainIsBoundToTheCallersFlag) {
    DialogKit d;
    ConfirmDialog dialog;
    dialog.id = dialog_id;
    dialog.kind = ConfirmKind::Reset;
    dialog.body = "Every control returns to its default.";
    bool dont_ask = false;
    const Id box = dialog_id.with("dk-dont-ask");
    // The dialog writes the tick straight into the caller's flag through this pointer.
    auto ui = [&](Context& ctx) { dialog.show(ctx, &dont_ask); };
    d.frame({}, ui);
    // Focus is asked for before the dialog is drawn, and one more frame passes before Space is
    // sent to the checkbox.
    d.frame({}, [&](Context& ctx) { ctx.request_focus(box); ui(ctx); });
    d.frame({}, ui);
    d.frame({press(Key::Space)}, ui);
    EXPECT_TRUE(dont_ask);
}

TEST(KitConfirm, ANewOpeningStartsEmptyEvenWithoutADecision) {
    TypedDialog t;
    t.open();
    t.type("Delete");
    EXPECT_EQ(t.typed(), "Delete");
    t.shown = false;  // closed by its caller without a decision
    // One frame without the dialog is what separates the two openings.
    t.frame();
    t.shown = true;
    t.frame();
    // The old text must be gone in the very first frame of the new opening, before any key could
    // confirm with it.
    EXPECT_EQ(t.typed(), "");
    t.frame({press(Key::Enter)});
    EXPECT_EQ(t.decision, ConfirmDecision::None) << "the earlier text does not confirm the new opening";
}

TEST(KitConfirm, DecisionOfADiscardedPassIsReportedOnceInTheNextPass) {
    DialogKit d;
    ConfirmDialog dialog;
    dialog.id = dialog_id;
    dialog.body = "Replace the rig?";
    std::vector<std::pair<int, ConfirmDecision>> seen;
    // Records one entry for a pass, not for a frame, so a rerun shows up as a second entry.
    auto ui = [&](Context& ctx) { seen.emplace_back(ctx.pass_index(), dialog.show(ctx)); };
    for (int i = 0; i < 3; ++i) d.frame({}, ui);
    // Drops the entries from opening, so that the list holds just the passes of the frame with
    // Enter.
    seen.clear();
    d.frame({press(Key::Enter)}, [&](Context& ctx) {
        // Discarding only in pass 0 makes the context run the frame's code a second time, and only
        // once more.
        if (ctx.pass_index() == 0) ctx.request_discard("align menu row widths");
        ui(ctx);
    });
    ASSERT_EQ(seen.size(), 2u);
    // The first pass is thrown away, so the dialog holds its decision back there and hands it to
    // the pass that counts.
    EXPECT_EQ(seen[0].second, ConfirmDecision::None);
    EXPECT_EQ(seen[1].second, ConfirmDecision::Confirm);
    d.frame({release(Key::Enter)}, ui);
    EXPECT_EQ(seen.back().second, ConfirmDecision::None);
}

TEST(KitConfirm, CarriedDecisionIsHonouredInTheNextPassOnly) {
    DialogKit d;
    const Id key = root_id("confirm-test").with("carried");
    // 9 is not among the expected results, so a call that never ran would be noticed.
    std::uint8_t got = 9;
    d.frame({}, [&](Context& ctx) {
        if (ctx.pass_index() == 0) {
            ctx.request_discard("measure");
            // In a discarded pass the decision 2 is kept for the rerun and the caller gets 0, the
            // value for none.
            EXPECT_EQ(carry_decision<std::uint8_t>(ctx, key, 0, 2), 0);
        }
        // The dialog is not drawn in the rerun.
    });
    d.frame({}, [&](Context&) {});
    // No pass has collected the 2, and a whole frame has gone by since, so it must have expired.
    d.frame({}, [&](Context& ctx) { got = carry_decision<std::uint8_t>(ctx, key, 0, 0); });
    EXPECT_EQ(got, 0) << "a stale decision never reaches a later opening";
    d.frame({}, [&](Context& ctx) {
        if (ctx.pass_index() == 0) ctx.request_discard("measure");
        // Pass 0 offers 3 and gets 0 back; pass 1 offers nothing and receives the 3. `got` ends
        // with the value of the last pass.
        got = carry_decision<std::uint8_t>(ctx, key, 0, ctx.pass_index() == 0 ? 3 : 0);
        if (ctx.pass_index() == 0) EXPECT_EQ(got, 0);
    });
    EXPECT_EQ(got, 3);
}

TEST(KitConfirm, UnsavedChangesKeys) {
    // Enter saves only when saving is offered; otherwise it keeps editing and never discards the
    // work. While the dialog is busy, none of these keys gives a decision.
    struct Case {
        bool save_offered;
        bool busy;
        std::vector<InputEvent> keys;
        UnsavedDecision want;
    } cases[] = {
        {true, false, {press(Key::S, Modifiers::with_command())}, UnsavedDecision::Save},
        {true, false, {press(Key::Enter)}, UnsavedDecision::Save},
        {true, false, {press(Key::Escape)}, UnsavedDecision::KeepEditing},
        {false, false, {press(Key::Enter)}, UnsavedDecision::KeepEditing},
        {false, false, {press(Key::Escape)}, UnsavedDecision::KeepEditing},
        {true, true, {press(Key::Enter)}, UnsavedDecision::None},
        {true, true, {press(Key::Escape)}, UnsavedDecision::None},
        {true, true, {press(Key::S, Modifiers::with_command())}, UnsavedDecision::None},
    };
    for (const Case& c : cases) {
        DialogKit d;
        UnsavedChangesDialog dialog;
        dialog.subject = UnsavedSubject::closing("Tessarvolind");
        dialog.id = root_id("confirm-test").with("unsaved");
        dialog.save_offered = c.save_offered;
        dialog.busy = c.busy;
        UnsavedDecision got = UnsavedDecision::None;
        auto ui = [&](Context& ctx) { got = dialog.show(ctx); };
        // Three frames settle the dialog and its focus, so `got` below is the answer to the keys
        // alone.
        for (int i = 0; i < 3; ++i) d.frame({}, ui);
        d.frame(c.keys, ui);
        EXPECT_EQ(got, c.want) << "save " << c.save_offered << " busy " << c.busy;
    }
}

TEST(KitConfirm, UnsavedTextsBySubject) {
    const DialogTexts& en = dialog_texts_for(Language::English);
    // The last three arguments replace button texts, and an empty one falls back to the language's
    // own text. The flag after the subject picks between a plain save and "save as", and the next
    // one selects the workspace warning.
    const UnsavedTexts closing =
        unsaved_changes_texts(en, UnsavedSubject::closing("Tessarvolind"), true, false, {}, {}, {});
    EXPECT_NE(closing.title.find("Tessarvolind"), std::string::npos);
    EXPECT_EQ(closing.primary, en.save_and_close);
    EXPECT_EQ(closing.body, en.unsaved_warning);
    const UnsavedTexts switching =
        unsaved_changes_texts(en, UnsavedSubject::switching("Clean Rig"), false, true, {}, {}, "Stay");
    EXPECT_NE(switching.title.find("Clean Rig"), std::string::npos) << switching.title;
    EXPECT_EQ(switching.primary, en.save_as);
    EXPECT_EQ(switching.body, en.workspace_unsaved_warning);
    EXPECT_EQ(switching.keep, "Stay");
    EXPECT_EQ(switching.discard, en.discard_changes);
    // A custom subject brings its own title and body, so the flags do not affect them here.
    const UnsavedTexts custom = unsaved_changes_texts(en, UnsavedSubject::custom("Title", "Body"), true, false, "Go", {}, {});
    EXPECT_EQ(custom.title, "Title");
    EXPECT_EQ(custom.body, "Body");
    EXPECT_EQ(custom.primary, "Go");
    EXPECT_EQ(unsaved_changes_texts(en, {UnsavedSubject::Kind::NewDocument}, true, false, {}, {}, {}).primary,
              en.save_and_continue);
}

TEST(KitConfirm, KindsPickTheirTextsAndLooks) {
    const DialogTexts& en = dialog_texts_for(Language::English);
    // The titles are taken from the same text table that the style uses, so rewording a text does
    // not break the test. Success, Danger and Info have no title of their own and share the
    // general one.
    struct Case {
        ConfirmKind kind;
        Tone tone;
        std::string_view title;
        KitIcon title_icon, message_icon;
    } cases[] = {
        {ConfirmKind::Delete, Tone::Danger, en.delete_title, icons::trash_can, icons::trash_can},
        {ConfirmKind::Replace, Tone::Warning, en.replace_title, icons::warning, icons::document_with_text_lines},
        {ConfirmKind::Reset, Tone::Warning, en.reset_title, icons::refresh, icons::vertical_sliders},
        {ConfirmKind::Clear, Tone::Warning, en.clear_title, icons::eraser, icons::eraser},
        {ConfirmKind::Success, Tone::Success, en.confirm, icons::check_in_a_circle, icons::tag},
        {ConfirmKind::Danger, Tone::Danger, en.confirm, icons::error, icons::error},
        {ConfirmKind::Info, Tone::Info, en.confirm, icons::information, icons::tag},
    };
    for (const Case& c : cases) {
        const ConfirmKindStyle s = confirm_kind_style(c.kind, en);
        EXPECT_EQ(s.tone, c.tone);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.title_icon, c.title_icon);
        EXPECT_EQ(s.message_icon, c.message_icon);
    }
}

}  // namespace
}  // namespace tv::kit
