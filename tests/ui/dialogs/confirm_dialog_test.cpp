/*
 * Exercises the confirmation dialog from its texts to the actions it queues. The text tests
 * compare the wording for each kind of question. The others draw the pending question through a
 * small harness, which gathers the actions from each frame, and answer it by key or by click. The
 * harness leaves the pending question in place after an answer, so an answer that was queued twice
 * would show up in the comparison. The last test swaps one question for another between two frames
 * and checks that nothing of the first carries over.
 */
#include "../../kit/dialog_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/motion/timeline.hpp"
#include "ui/dialogs/confirm_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::test::DialogKit;
using kit::test::click_at;
using kit::test::press;
using kit::test::release;
namespace a = app::actions;
namespace p = app::pending;

// The pending confirmation drawn each frame, the answers gathered.
struct Confirm {
    // The state that outlives a frame: the kit with its clock and theme, the question to draw, the
    // actions gathered so far and the output of the latest frame.
    DialogKit d;
    app::PendingDialog pending;
    std::vector<app::Action> queued;
    kit::FrameOutput last;

    // The access nodes are how the tests find labels and buttons, so they are needed from the
    // first frame on.
    Confirm() { d.kit.context().set_accessibility(true); }
    void frame(std::vector<kit::InputEvent> events = {}) {
        last = d.frame(std::move(events), [&](kit::Context& ctx) {
            // A new list for each frame, so that appending it to the queue adds an action once
            // only.
            app::FrameActions frame;
            confirm_dialog(ctx, pending, frame);
            queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
        });
    }
    // Runs four frames without input, so the dialog has been laid out and shown before a test
    // sends it anything.
    void open(app::PendingDialog what) {
        pending = std::move(what);
        for (int i = 0; i < 4; ++i) frame();
    }
    // Collects the labels of the latest frame only. Nodes without a label are skipped and repeated
    // labels collapse into one.
    std::set<std::string> labels() const {
        std::set<std::string> out;
        for (const auto& [id, node] : last.access_nodes)
            if (node.label) out.insert(*node.label);
        return out;
    }
};

TEST(UiConfirmDialog, TextsByVariantWithTheNameInsertedUnchanged) {
    // Mixes two styles of quotation marks with Chinese characters, so any escaping or trimming of
    // the name would show.
    const std::string odd = "Der „große“ \"Ton\" 音色";
    struct Case {
        // The flag selects the Chinese texts. The flag inside QuitUnsaved says whether the voice
        // can be saved under its own name, which changes the message and the first button. The
        // secondary text is empty for the questions that have just two answers.
        app::PendingDialog::value_type pending;
        bool zh;
        ConfirmTexts want;
    } cases[] = {
        {p::ReplaceRig{odd}, false,
         {"Replace this rig?", "“" + odd + "” is already in your bank. Saving replaces it.", "Replace", "", "Keep it"}},
        {p::DeleteRig{odd}, true, {"删除音色？", "将从音色库永久删除“" + odd + "”，此操作无法撤销。", "删除", "", "取消"}},
        {p::LoadRig{{odd, app::rig_bank_factory}, odd}, false,
         {"Discard these edits?",
          "“" + odd + "” replaces the rack you are editing. Those edits are not saved, and loading is not undoable.",
          "Load it", "", "Keep it"}},
        {p::QuitUnsaved{true}, false,
         {"Quit with unsaved changes?", "This voice has edits that are not saved yet. Quitting now loses them.",
          "Save and quit", "Quit without saving", "Keep editing"}},
        {p::QuitUnsaved{false}, false,
         {"Quit with unsaved changes?",
          "This voice cannot be saved under its own name. Save it in your bank first, or quit and lose the edits.",
          "Save it first", "Quit without saving", "Keep editing"}},
        {p::QuitUnsaved{false}, true,
         {"保存更改并退出？", "原厂音色无法直接覆盖保存。请先另存为自定义音色，或直接退出放弃修改。", "先另存为",
          "不保存直接退出", "继续编辑"}},
    };
    for (const Case& c : cases) {
        const ConfirmTexts got = confirm_texts(c.pending, c.zh);
        EXPECT_EQ(got.title, c.want.title);
        EXPECT_EQ(got.message, c.want.message);
        EXPECT_EQ(got.confirm, c.want.confirm);
        EXPECT_EQ(got.secondary, c.want.secondary);
        EXPECT_EQ(got.cancel, c.want.cancel);
    }
}

TEST(UiConfirmDialog, GermanSeesEnglishAndTraditionalChineseTheChineseForms) {
    // The dialog has two sets of texts, so a language without its own falls back to one of them.
    // The case goes through the drawn dialog, which has to derive the choice from the active
    // language.
    struct Case {
        kit::Language language;
        std::string primary;
        std::string cancel;
    } cases[] = {
        {kit::Language::German, "Save it first", "Keep editing"},
        {kit::Language::ChineseTraditional, "先另存为", "继续编辑"},
    };
    for (const Case& c : cases) {
        Confirm f;
        kit::write_active_language(f.d.kit.context(), c.language);
        f.open(p::QuitUnsaved{false});
        const std::set<std::string> labels = f.labels();
        EXPECT_TRUE(labels.contains(c.primary)) << c.primary;
        EXPECT_TRUE(labels.contains(c.cancel)) << c.cancel;
    }
}

TEST(UiConfirmDialog, AnswersMapToTheirActions) {
    // The last case sends no key at all and shows that opening a question queues nothing by
    // itself.
    struct Case {
        const char* what;
        app::PendingDialog::value_type pending;
        std::vector<kit::InputEvent> keys;
        std::vector<app::Action> want;
    } cases[] = {
        {"quit, Ctrl+S", p::QuitUnsaved{true}, {press(Key::S, kit::Modifiers::with_command())}, {a::Confirm{}}},
        {"quit, Enter", p::QuitUnsaved{false}, {press(Key::Enter)}, {a::Confirm{}}},
        {"quit, dismissed", p::QuitUnsaved{true}, {press(Key::Escape)}, {a::Cancel{}}},
        {"delete, Escape", p::DeleteRig{"Mine"}, {press(Key::Escape)}, {a::Cancel{}}},
        {"replace, Escape", p::ReplaceRig{"Mine"}, {press(Key::Escape)}, {a::Cancel{}}},
        {"no key", p::DeleteRig{"Mine"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Confirm f;
        f.open(c.pending);
        f.frame(c.keys);
        // A further frame without input would reveal an answer that is repeated while the question
        // is still pending.
        f.frame();
        EXPECT_EQ(f.queued, c.want);
    }
}

TEST(UiConfirmDialog, ButtonsAnswerByClick) {
    struct Case {
        app::PendingDialog::value_type pending;
        std::string label;
        app::Action want;
    } cases[] = {
        {p::QuitUnsaved{true}, "Quit without saving", a::QuitDiscarding{}},
        {p::QuitUnsaved{true}, "Save and quit", a::Confirm{}},
        {p::QuitUnsaved{true}, "Keep editing", a::Cancel{}},
        {p::DeleteRig{"Mine"}, "Delete", a::Confirm{}},
        {p::LoadRig{{"Crystal Studio Clean", 0}, "Crystal Studio Clean"}, "Load it", a::Confirm{}},
        {p::ReplaceRig{"Mine"}, "Keep it", a::Cancel{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Confirm f;
        std::vector<std::pair<kit::Id, kit::Rect>> sensed;
        // The log is a global pointer to a local vector. It has to be cleared before this
        // iteration ends, or later frames would write to a destroyed vector.
        kit::detail::allocation_rect_log = &sensed;
        f.open(c.pending);
        kit::detail::allocation_rect_log = nullptr;
        std::optional<kit::Rect> button;
        // The label and role give the button's id, and the id gives its rect. The log spans all
        // four opening frames, so the loop keeps the last match, which is the most recent
        // position.
        for (const auto& [id, node] : f.last.access_nodes)
            if (node.label == c.label && node.role == kit::WidgetKind::Button)
                for (const auto& [sid, rect] : sensed)
                    if (sid == id) button = rect;
        ASSERT_TRUE(button);
        // The click runs its own frames and not those of the harness, so the callback has to draw
        // the dialog and gather the actions itself.
        f.d.click(button->center(), [&](kit::Context& ctx) {
            app::FrameActions frame;
            confirm_dialog(ctx, f.pending, frame);
            f.queued.insert(f.queued.end(), frame.actions.begin(), frame.actions.end());
        });
        EXPECT_EQ(f.queued, std::vector<app::Action>{c.want});
    }
}

// A window close while a delete question is open replaces it with the quit question in
// the same frame. The quit question must start afresh: the pointer press that began on
// the delete question's scrim does not dismiss it when released, and its entrance runs
// from the start.
TEST(UiConfirmDialog, AQuestionReplacedWithoutAGapStartsAfresh) {
    Confirm f;
    // Motion has to be on, because the test reads the start time of the entrance.
    f.d.theme.reduce_motion = false;
    f.open(p::DeleteRig{"Mine"});
    const kit::Vec2 scrim{6.0f, 300.0f};
    // Only the press is sent here, on a point near the left edge; its release comes after the
    // question has changed.
    f.frame({kit::PointerMoved{scrim}, click_at(scrim, true)});
    const std::optional<kit::Id> focus_before = f.d.kit.context().focused_id();

    f.pending = p::QuitUnsaved{false};
    // Taken before the frame that first shows the quit question, as that frame's time is the
    // expected start of the entrance.
    const double switched_at = f.d.kit.time;
    f.frame({click_at(scrim, false)});
    f.frame();
    EXPECT_TRUE(f.queued.empty()) << "undecided: the release closes nothing";

    // The ids must differ between kinds of question and also between names within one kind, since
    // state kept under an id would otherwise pass to the next question.
    const kit::Id quit = confirm_dialog_id(p::QuitUnsaved{false});
    EXPECT_NE(quit, confirm_dialog_id(p::DeleteRig{"Mine"}));
    EXPECT_NE(confirm_dialog_id(p::DeleteRig{"Mine"}), confirm_dialog_id(p::DeleteRig{"Yours"}));
    const auto entered = f.d.kit.context().read_temp<kit::TimelineStart>(quit.with("dk-entrance"));
    ASSERT_TRUE(entered);
    EXPECT_DOUBLE_EQ(entered->start_time, switched_at) << "entered in the frame it was first shown";
    const std::optional<kit::Id> focus_after = f.d.kit.context().focused_id();
    // Focus is compared only if the delete question had any; two empty values would be equal and
    // prove nothing.
    if (focus_before) EXPECT_NE(focus_after, focus_before) << "no focus carried over";

    // Still open and answering as usual.
    f.frame({press(Key::Enter)});
    f.frame({release(Key::Enter)});
    EXPECT_EQ(f.queued, std::vector<app::Action>{a::Confirm{}});
}

}  // namespace
}  // namespace tv::ui
