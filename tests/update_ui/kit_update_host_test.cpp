/*
 * Checks how the updater is tied into the kit: the host kept in a context, texts by active
 * language, the dialog that opens by itself, and the Help menu entry. Frames run headless, and the
 * code under test is called inside the frame callback. The host is the meeting point: tests get it
 * through host_of and reach the shared UpdaterState by it, to set a phase or to see whether the
 * dialog is open. Redraw requests go into the current frame on the window thread, and through the
 * waker from other threads.
 */
#include "../kit/dialog_fixture.hpp"
#include "../kit/fields_fixture.hpp"
#include "kit/i18n/language.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/menus/popup_area.hpp"
#include "tv_test/temp_dir.hpp"
#include "update/prefs.hpp"
#include "update_ui/kit_update_host.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <stdlib.h>
#include <thread>

namespace tv::update_ui {
namespace {

using kit::Context;
using kit::test::HeadlessKit;

// Runs one empty frame to get a Context and carries the host out of it. Each call therefore
// advances the kit by a frame; a later call on the same kit returns the host made before.
std::shared_ptr<KitUpdateHost> host_of(HeadlessKit& kit, RedrawWaker waker = {}) {
    std::shared_ptr<KitUpdateHost> host;
    kit.frame({}, [&](Context& ctx) { host = update_host(ctx, std::move(waker)); });
    return host;
}

TEST(KitUpdateHost, KeepsOneHostAndTheRegisteredStateInTheContextsMemory) {
    HeadlessKit kit;
    const std::shared_ptr<KitUpdateHost> host = host_of(kit);
    EXPECT_EQ(host_of(kit), host);
    EXPECT_EQ(host->find_state(), nullptr);
    auto state = std::make_shared<update::UpdaterState>();
    host->register_state(state);
    EXPECT_EQ(host->find_state(), state);
    EXPECT_EQ(kit.context().read_temp<std::shared_ptr<KitUpdateHost>>(website_updates_id), std::nullopt)
        << "entries are told apart by their own types";

    HeadlessKit other;
    EXPECT_EQ(host_of(other)->find_state(), nullptr) << "every context has its own state";
}

TEST(KitUpdateHost, OnlyItsOwnContextsFrameIsTheRootViewport) {
    HeadlessKit kit;
    HeadlessKit second_window;
    const std::shared_ptr<KitUpdateHost> host = host_of(kit);
    // Both flags start at the opposite of what is expected, so a callback that did not run would
    // fail the test.
    bool own = false;
    bool foreign = true;
    kit.frame({}, [&](Context&) { own = host->in_root_viewport(); });
    // The first kit's host is asked while the second kit's frame is running; a frame being in
    // progress somewhere is not enough.
    second_window.frame({}, [&](Context&) { foreign = host->in_root_viewport(); });
    EXPECT_TRUE(own);
    EXPECT_FALSE(foreign);
}

TEST(KitUpdateHost, RedrawsReachTheFrameOrWakeTheLoopFromWorkers) {
    HeadlessKit kit;
    std::mutex mutex;
    std::vector<double> wakes;
    const std::shared_ptr<KitUpdateHost> host = host_of(kit, [&](double s) {
        // The waker is also called on the worker thread below, so the list is guarded.
        std::lock_guard lock(mutex);
        wakes.push_back(s);
    });

    kit::FrameOutput out = kit.frame({}, [&](Context&) { host->request_redraw_after(std::chrono::seconds(5)); });
    ASSERT_TRUE(out.redraw_after);
    EXPECT_DOUBLE_EQ(*out.redraw_after, 5.0);
    // An immediate redraw is expressed as a delay of 0.0 seconds, distinct from no value, which
    // means that nothing was asked for.
    out = kit.frame({}, [&](Context&) { host->request_redraw(); });
    ASSERT_TRUE(out.redraw_after);
    EXPECT_DOUBLE_EQ(*out.redraw_after, 0.0);
    EXPECT_TRUE(wakes.empty()) << "the window thread asks its own frame";

    // A thread outside the frame stands for a worker. Joining it before the list is read orders
    // its writes ahead of the comparison, which therefore needs no lock.
    std::thread([&] {
        host->request_redraw();
        host->request_redraw_after(std::chrono::seconds(86400));
    }).join();
    EXPECT_EQ(wakes, (std::vector<double>{0.0, 86400.0}));
    // A worker's result published while no wake-up reached the loop still gets its frame.
    out = kit.frame({}, [&](Context&) { host->deliver_worker_redraws(); });
    ASSERT_TRUE(out.redraw_after);
    EXPECT_DOUBLE_EQ(*out.redraw_after, 0.0);
    // The worker asked twice, yet one delivery used up both requests; otherwise every frame would
    // ask for another and the window would not come to rest.
    out = kit.frame({}, [&](Context&) { host->deliver_worker_redraws(); });
    EXPECT_FALSE(out.redraw_after) << "delivered once";
}

TEST(KitUpdateHost, TextsFollowTheLanguageInForce) {
    HeadlessKit kit;
    EXPECT_EQ(update_text(kit.context()).title(), "Software Update") << "no language: English";
    struct Case {
        kit::Language language;
        std::string_view title;
    } cases[] = {
        {kit::Language::English, "Software Update"},
        {kit::Language::German, "Softwareupdate"},
        {kit::Language::ChineseTraditional, "軟體更新"},
        {kit::Language::Japanese, "ソフトウェア更新"},
        {kit::Language::Russian, "Обновление программы"},
    };
    // The same context is reused, so each round also shows that a change of language takes effect
    // at the next lookup.
    for (const Case& c : cases) {
        kit::write_active_language(kit.context(), c.language);
        EXPECT_EQ(update_text(kit.context()).title(), c.title);
    }
    kit::write_active_language(kit.context(), kit::Language::German);
    EXPECT_EQ(update_text(kit.context()).check_button(), "Nach Updates suchen");
}

// A user configuration folder of its own, with automatic checks off so nothing reaches a network.
class UpdateDialogInKit : public ::testing::Test {
protected:
    // The folders are redirected before the first preference is written; the other way round, the
    // write would go to the user's real configuration.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.file("cache").c_str(), 1);
        ASSERT_TRUE(update::set_automatic_checks(where_, false));
    }
    // Returns the pending version, or no value when none is set. A file that cannot be read gives
    // the text "unreadable" instead, so a read failure cannot pass for a cleared version.
    std::optional<std::string> pending_in_file() {
        auto path = update::update_prefs_path(product_);
        auto prefs = update::read_update_prefs(*path);
        return prefs ? prefs->pending : std::optional<std::string>("unreadable");
    }

    tv::test::TempDir home_{"tv-update-ui"};
    std::string product_ = "tessarvolind";
    // Initialized from product_, so it must stay declared after it.
    update::PrefsLocation where_{product_, std::nullopt};
};

// Searches the frame's access nodes, which is why the test turns accessibility on first.
bool has_button(const kit::FrameOutput& out, std::string_view label) {
    for (const auto& [id, node] : out.access_nodes)
        if (node.role == kit::WidgetKind::Button && node.label == label) return true;
    return false;
}

TEST_F(UpdateDialogInKit, APendingUpdateOpensTheDialogAndEscapeClearsIt) {
    // The pending 9.0.0 does not match the running 0.1.14, so the update counts as incomplete. It
    // must be in the file before the first pass, since the dialog shows itself at start.
    ASSERT_TRUE(update::set_pending_update(where_, "9.0.0"));
    kit::test::DialogKit d;
    d.kit.context().set_accessibility(true);
    auto pass = [&](Context& ctx) { show_update_dialog(ctx, product_, "0.1.14"); };
    kit::FrameOutput out;
    // The dialog gets several frames to open and lay itself out; only the last output is examined.
    for (int i = 0; i < 3; ++i) out = d.frame({}, pass);
    EXPECT_TRUE(has_button(out, "Check for updates")) << "incomplete: the dialog shows itself at start";
    // The press alone closes the dialog: the file is checked before the release is sent.
    d.frame({kit::test::press(kit::Key::Escape)}, pass);
    EXPECT_EQ(pending_in_file(), std::nullopt) << "closing the notice clears the pending version";
    out = d.frame({kit::test::release(kit::Key::Escape)}, pass);
    EXPECT_FALSE(has_button(out, "Check for updates"));
    const std::shared_ptr<update::UpdaterState> state = host_of(d.kit)->find_state();
    ASSERT_NE(state, nullptr);
    // The state is shared with workers, so phase and open flag are read under its mutex.
    std::lock_guard lock(state->mutex);
    EXPECT_TRUE(std::holds_alternative<update::phase::Idle>(state->phase));
    EXPECT_FALSE(state->open);
}

// The Help menu with the update entry first, opened from the keyboard.
struct HelpMenu : kit::test::FieldFrame {
    // No value until the menu body has run, then the entry's latest answer: false when it was
    // drawn or skipped without being chosen, true when it was chosen.
    std::optional<bool> activated;
    void draw(kit::Ui& ui) {
        ImGui::SetCursorScreenPos(ImVec2(20, 10));
        kit::menu_heading_button(ui, "Help", [&](kit::Ui& m) {
            activated = show_update_menu_item(m);
            kit::menu_label("About").show(m);
        });
    }
    void show(std::vector<kit::InputEvent> events = {}) {
        step(std::move(events), [&](kit::Ui& ui) { draw(ui); });
    }
    // The order matters: the heading is drawn once before it is asked to take focus, the next
    // frame lets the focus settle, and only then can ArrowDown reach it and open the menu. The
    // last frame lets the popup settle.
    void open() {
        show();
        kit.context().request_focus(heading);
        show();
        show({kit::test::press(kit::Key::ArrowDown)});
        show({kit::test::release(kit::Key::ArrowDown)});
        show();
    }
    bool is_open() { return kit::popup_is_open(kit.context(), heading.with("popup")); }
    // Has to repeat the chain of ids under which the kit builds the heading; with any other chain,
    // the focus request and is_open() would address a widget that is not there.
    const kit::Id heading = kit::root_id("zelko-root-panel").with("zelko-menu-button").with("Help");
};

TEST(UpdateMenuItem, DrawsNothingWithoutTheUpdater) {
    HelpMenu m;
    m.open();
    ASSERT_TRUE(m.is_open());
    // False rather than no value proves that the menu body ran, so the missing title below is the
    // entry's own doing.
    EXPECT_EQ(m.activated, false);
    EXPECT_FALSE(m.text_painted("Software Update"));
    EXPECT_TRUE(m.text_painted("About"));
}

TEST(UpdateMenuItem, IconByPhaseAndActivationOpensTheDialog) {
    update::Download offered;
    offered.version = "0.2.0";
    struct Case {
        update::UpdatePhase phase;
        kit::KitIcon icon;
    } cases[] = {
        {update::phase::Idle{}, kit::icons::refresh},
        {update::phase::Available{offered}, kit::icons::download},
        {update::phase::Downloading{1, 2}, kit::icons::refresh},
        {update::phase::Ready{offered, "/tmp/x", std::nullopt}, kit::icons::download},
        {update::phase::Error{"x"}, kit::icons::refresh},
    };
    for (const Case& c : cases) {
        HelpMenu m;
        auto state = std::make_shared<update::UpdaterState>();
        state->phase = c.phase;
        // Registered before the menu opens, because the entry draws nothing without a state. Each
        // case takes a fresh menu and state, since activation leaves the open flag set.
        host_of(m.kit)->register_state(state);
        m.open();
        ASSERT_TRUE(m.is_open());
        EXPECT_TRUE(m.text_painted("Software Update"));
        EXPECT_TRUE(m.icon_painted(c.icon)) << c.icon;
        // Checks that the other of the two icons is absent, so drawing both would fail.
        EXPECT_FALSE(m.icon_painted(c.icon == kit::icons::download ? kit::icons::refresh : kit::icons::download));
        EXPECT_EQ(m.activated, false);
        EXPECT_FALSE(state->open);

        // Down focused the first row, the update entry; Enter chooses it.
        m.show({kit::test::press(kit::Key::Enter)});
        EXPECT_EQ(m.activated, true);
        EXPECT_TRUE(state->open);
        m.show({kit::test::release(kit::Key::Enter)});
        m.show();
        EXPECT_FALSE(m.is_open()) << "choosing the entry closes the menu";
    }
}

}  // namespace
}  // namespace tv::update_ui
