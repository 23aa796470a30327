/*
 * Draws the update dialog headless and checks its layout and what user input brings back.
 * draw_update_modal takes the phase, the switch setting and the texts as arguments and returns a
 * UpdateModalFrame with the rectangles it drew and a DialogOutcome. Tests let the layout settle,
 * use a returned rectangle as the target of a click, and read the outcome of the frame with the
 * release. Outcomes are not applied here: phase and switch change only when a test sets them, and
 * the dialog goes on being drawn after it reports that it was closed.
 */
#include "../kit/dialog_fixture.hpp"
#include "kit/access_tree.hpp"
#include "kit/i18n/language.hpp"
#include "update/update_dialog_model.hpp"
#include "update_ui/update_modal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv::update_ui {
namespace {

using kit::Context;
using kit::Rect;
using kit::Vec2;
using kit::test::DialogKit;
namespace phase = update::phase;
namespace event = update::event;

// Each call builds an equal value, so tests can compare the release carried by an event as a whole
// with a new one.
update::Download release() {
    update::Download d;
    d.version = "0.2.0";
    d.file_name = "Tessarvolind-0.2.0-x86_64.AppImage";
    d.size = 12345678;
    d.url = "https://downloads.example/t.AppImage";
    return d;
}

// Draws the dialog for a phase; the kit lays rows out from remembered sizes, so a few
// frames settle it before anything is read.
struct UpdateDialogKit {
    DialogKit d;
    update::UpdatePhase phase = phase::Idle{};
    bool automatic = true;
    // Overwritten by every frame, so an outcome has to be read or copied before the next one is
    // drawn.
    UpdateModalFrame last;

    kit::FrameOutput frame(std::vector<kit::InputEvent> events = {}) {
        return d.frame(std::move(events), [&](Context& ctx) {
            last = draw_update_modal(ctx, update_modal_id, "0.1.14", automatic, phase, update::update_texts_for("en"));
        });
    }
    // Drops the outputs of its frames; a test that needs a FrameOutput draws one more.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // A press and release on the centre of `target` over two frames; the outcome of the second.
    update::DialogOutcome click(Rect target) {
        const Vec2 at = target.center();
        // The move comes first in the same batch, so the press lands on the target and not where
        // the pointer was before.
        frame({kit::PointerMoved{at}, kit::test::click_at(at, true)});
        // This frame replaces the outcome of the press, so anything reported on the press alone
        // would not be returned.
        frame({kit::test::click_at(at, false)});
        return last.outcome;
    }
};

// Sorting makes the result independent of the order in which the nodes are stored. Nodes without a
// label are skipped.
std::vector<std::string> labels(const kit::FrameOutput& out, kit::WidgetKind kind) {
    std::vector<std::string> found;
    for (const auto& [id, node] : out.access_nodes)
        if (node.role == kind && node.label) found.push_back(*node.label);
    std::sort(found.begin(), found.end());
    return found;
}

bool inside(Rect outer, Rect inner) {
    return inner.min.x >= outer.min.x - 0.5f && inner.min.y >= outer.min.y - 0.5f && inner.max.x <= outer.max.x + 0.5f &&
           inner.max.y <= outer.max.y + 0.5f;
}

TEST(UpdateModal, EveryPhaseDrawsItsButtonsInsideThePanel) {
    struct Case {
        const char* name;
        update::UpdatePhase phase;
        std::vector<std::string> buttons;  // sorted labels of every button, the reveal button included
    } cases[] = {
        {"idle", phase::Idle{}, {"Check for updates", "Close"}},
        {"checking", phase::Checking{}, {"Close"}},
        {"up to date", phase::UpToDate{}, {"Check for updates", "Close"}},
        {"available", phase::Available{release()}, {"Close", "Download update"}},
        {"downloading", phase::Downloading{0, 0}, {"Close"}},
        {"ready", phase::Ready{release(), "/tmp/t.AppImage", std::nullopt},
         {"Close", "Install update", "Show downloaded installer"}},
        {"ready after a failure", phase::Ready{release(), "/tmp/t.AppImage", std::string("disk full")},
         {"Close", "Install update", "Show downloaded installer"}},
        {"installing", phase::Installing{}, {"Close"}},
        {"done", phase::Done{}, {"Close"}},
        {"error", phase::Error{"the feed answered 503"}, {"Check for updates", "Close"}},
        {"incomplete", phase::Incomplete{}, {"Check for updates", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDialogKit k;
        k.d.kit.context().set_accessibility(true);
        k.phase = c.phase;
        k.settle();
        // One more frame after settling, because its access nodes are needed and settle() returns
        // nothing.
        const kit::FrameOutput out = k.frame();
        EXPECT_FALSE(k.last.outcome.closed);
        EXPECT_TRUE(k.last.outcome.events.empty()) << "drawing alone appends nothing";
        EXPECT_NEAR(k.last.panel.width(), 420.0f, 0.01f);
        // The header's close button is an icon button labelled like the footer's.
        std::vector<std::string> buttons = labels(out, kit::WidgetKind::Button);
        // Removes one of the two Close entries, so the expected lists name the footer's alone.
        // Idle, for example, draws "Check for updates", "Close", "Close" and is compared with the
        // first two.
        buttons.erase(std::find(buttons.begin(), buttons.end(), "Close"));
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(labels(out, kit::WidgetKind::Checkbox).size(), 1u) << "the automatic-check switch";
        // The reveal button sits in the content, not in the footer, but is part of the expected
        // labels: a ready phase has 3 labels and 3 - 1 = 2 footer buttons.
        EXPECT_EQ(k.last.footer_buttons.size(), c.buttons.size() - (k.last.reveal_button ? 1 : 0));
        for (const Rect& b : k.last.footer_buttons) EXPECT_TRUE(inside(k.last.panel, b));
        // Action button rightmost, Close to its left, both in the panel's lower part.
        if (k.last.footer_buttons.size() == 2)
            EXPECT_GT(k.last.footer_buttons[0].min.x, k.last.footer_buttons[1].max.x);
        EXPECT_TRUE(inside(k.last.panel, k.last.automatic_box));
        // The last footer button is Close, whichever phase is shown, so this also holds where it
        // stands alone.
        EXPECT_GT(k.last.footer_buttons.back().min.y, k.last.automatic_box.max.y);
    }
}

TEST(UpdateModal, IdleHasNoCardAndIsShorterThanAPhaseWithOne) {
    UpdateDialogKit idle;
    idle.settle();
    UpdateDialogKit checking;
    checking.phase = phase::Checking{};
    checking.settle();
    // The margin of 30 points makes sure that a whole block is missing, not just some spacing.
    EXPECT_LT(idle.last.panel.height() + 30.0f, checking.last.panel.height());
}

TEST(UpdateModal, AClickOnEachButtonYieldsItsEvent) {
    const std::string path = "/tmp/staged/Tessarvolind.AppImage";
    struct Case {
        const char* name;
        update::UpdatePhase phase;
        // Serves for its alternative only: the index is compared below, and the release and path
        // are checked separately for the events that have them.
        update::UpdateEvent expected;
    } cases[] = {
        {"idle", phase::Idle{}, event::CheckNow{}},
        {"up to date", phase::UpToDate{}, event::CheckNow{}},
        {"error", phase::Error{"x"}, event::CheckNow{}},
        {"incomplete", phase::Incomplete{}, event::CheckNow{}},
        {"available", phase::Available{release()}, event::StartDownload{release()}},
        {"ready", phase::Ready{release(), path, std::nullopt}, event::Install{release(), path}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDialogKit k;
        k.phase = c.phase;
        k.settle();
        // Every phase listed here has an action, which is the first of two buttons. The fatal
        // check protects the index that follows.
        ASSERT_EQ(k.last.footer_buttons.size(), 2u);
        const update::DialogOutcome outcome = k.click(k.last.footer_buttons[0]);
        ASSERT_EQ(outcome.events.size(), 1u);
        EXPECT_EQ(outcome.events[0].index(), c.expected.index());
        if (const auto* start = std::get_if<event::StartDownload>(&outcome.events[0]))
            EXPECT_EQ(start->release, release());
        if (const auto* install = std::get_if<event::Install>(&outcome.events[0])) {
            EXPECT_EQ(install->release, release());
            EXPECT_EQ(install->path, path);
        }
        EXPECT_FALSE(outcome.closed);
        // A frame without input must report nothing. If the event were kept, a caller acting on
        // each outcome would start the download or the installation again.
        k.frame();
        EXPECT_TRUE(k.last.outcome.events.empty()) << "a click counts once";
    }
}

TEST(UpdateModal, CloseRevealAndTheSwitchEachDoTheirOwnThing) {
    const std::string path = "/tmp/staged/Tessarvolind.AppImage";
    UpdateDialogKit k;
    // The message of an earlier failure is included on purpose: the downloaded file must remain
    // reachable through the reveal button.
    k.phase = phase::Ready{release(), path, std::string("The saved installer failed verification.")};
    k.settle();
    ASSERT_TRUE(k.last.reveal_button);
    update::DialogOutcome outcome = k.click(*k.last.reveal_button);
    ASSERT_EQ(outcome.events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::Reveal>(outcome.events[0]));
    EXPECT_EQ(std::get<event::Reveal>(outcome.events[0]).path, path);
    EXPECT_FALSE(outcome.closed);

    outcome = k.click(k.last.automatic_box);
    ASSERT_EQ(outcome.events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::ToggleAutomatic>(outcome.events[0]));
    // The event carries the wanted setting, the opposite of the one passed in: true was drawn, so
    // a click asks for false.
    EXPECT_FALSE(std::get<event::ToggleAutomatic>(outcome.events[0]).enabled) << "the switch was on";
    // The dialog does not remember the click. The test has to pass the new setting itself, and the
    // next click then asks for true.
    k.automatic = false;
    k.settle();
    outcome = k.click(k.last.automatic_box);
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_TRUE(std::get<event::ToggleAutomatic>(outcome.events[0]).enabled);

    k.phase = phase::Done{};
    // The new phase moves the buttons, so rectangles from the ready phase are stale until the
    // layout has settled again.
    k.settle();
    ASSERT_EQ(k.last.footer_buttons.size(), 1u) << "done: only Close";
    outcome = k.click(k.last.footer_buttons[0]);
    EXPECT_TRUE(outcome.closed);
    EXPECT_TRUE(outcome.events.empty());
}

TEST(UpdateModal, EscapeAndAPressOnTheScrimClose) {
    UpdateDialogKit k;
    k.settle();
    // Closing is reported on the press, before the key is released.
    k.frame({kit::test::press(kit::Key::Escape)});
    EXPECT_TRUE(k.last.outcome.closed);
    k.frame({kit::test::release(kit::Key::Escape)});
    // Shows that closed describes one frame and does not stick; without this check, the result of
    // the next click could be left over from Escape.
    k.settle();
    EXPECT_FALSE(k.last.outcome.closed);
    // The centre of this rectangle is (7, 7), in the window's corner and clear of the centred
    // panel.
    k.click(Rect::from_size({5.0f, 5.0f}, {4.0f, 4.0f}));
    EXPECT_TRUE(k.last.outcome.closed);
}

TEST(UpdateModal, WidthFollowsTheSafeArea) {
    // The safe area leaves 12 points on either side of these windows.
    struct Case {
        float window;
        float width;
    } cases[] = {{174.0f, 150.0f}, {324.0f, 300.0f}, {800.0f, 420.0f}};
    // The expected widths are the window less 24 points, up to the limit of 420: 174 - 24 = 150,
    // 324 - 24 = 300, and 800 - 24 = 776 is capped.
    for (const Case& c : cases) {
        UpdateDialogKit k;
        // Set before the first frame, so the layout settles for this window size from the start.
        k.d.size = {c.window, 600.0f};
        k.phase = phase::Available{release()};
        k.settle();
        EXPECT_NEAR(k.last.panel.width(), c.width, 0.01f) << c.window;
        // The panel stays centred whether it fills the safe area or is capped.
        EXPECT_NEAR(k.last.panel.center().x, c.window / 2.0f, 0.01f);
    }
}

TEST(UpdateModal, GermanTextsAndTheKitsCloseLabel) {
    UpdateDialogKit k;
    k.d.kit.context().set_accessibility(true);
    // Two sources are involved: the kit takes its own Close label from the language of the
    // context, while the updater's texts are passed in as a table. Both must be German for the two
    // labels to match.
    kit::write_active_language(k.d.kit.context(), kit::Language::German);
    kit::FrameOutput out;
    for (int i = 0; i < 4; ++i) {
        // Draws directly instead of through UpdateDialogKit::frame(), which passes the English
        // table.
        out = k.d.frame({}, [&](Context& ctx) {
            k.last = draw_update_modal(ctx, update_modal_id, "0.1.14", true, phase::Idle{},
                                       update::update_texts_for("de"));
        });
    }
    const std::vector<std::string> buttons = labels(out, kit::WidgetKind::Button);
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Nach Updates suchen"), buttons.end());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Schließen"), buttons.end());
}

}  // namespace
}  // namespace tv::update_ui
