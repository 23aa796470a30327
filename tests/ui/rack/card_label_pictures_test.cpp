/*
 * Draws the rack list with a cabinet and an amp card in four languages and checks that the
 * cabinet's header buttons stay in place beside long words. The scene logs the rects of the
 * widgets while it draws and keeps the card's id, and after the picture the buttons are looked up
 * in that log by ids derived from the card's. The comparison is therefore made on layout rects,
 * and the pictures themselves are there to be looked at.
 */
#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/state/app_frames.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/rack/card_header.hpp"
#include "ui/rack/module_card.hpp"
#include "ui/rack/rack_card_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

constexpr int labels_shot_w = 700;
constexpr int labels_shot_h = 620;
// Fixed for all languages, so that longer words have to fit in the same space instead of widening
// the card.
constexpr float labels_card_w = 640.0f;

// The cabinet card (knobs with long captions, the IR button beside reset and remove) and
// the amp card (knobs and toggles on one row) in four languages with long words.
class RackCardLabelPictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    RackCardLabelPictures() : PictureTest(labels_shot_w, labels_shot_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        const kit::test::PictureLook shots[] = {
            {"dark-es", true, kit::Language::Spanish},
            {"light-pt", false, kit::Language::Portuguese},
            {"dark-ru", true, kit::Language::Russian},
            {"light-ja", false, kit::Language::Japanese},
        };
        engine::RackState& rack = app->rig.active;
        // Cuts the chain down to two modules with the cabinet first; the checks below rely on that
        // order when they take the first target as the cabinet's card.
        rack.chain = engine::ChainOrder::from_kinds(
            std::vector<engine::ModuleKind>{engine::ModuleKind::Cab, engine::ModuleKind::Amp});
        for (const auto kind : {engine::ModuleKind::Cab, engine::ModuleKind::Amp}) rack.module(kind).enabled = true;
        for (const kit::test::PictureLook& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            const app::AppView view = app::app_view(*app);
            app::UiState state;
            std::vector<CardDropTarget> targets;
            std::vector<std::pair<kit::Id, kit::Rect>> sensed;
            kit::Id cab_card = kit::Id::from_hash(1);
            const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                // Cleared at the start of the scene, as are the targets further down, so that
                // drawing it again would not leave entries from an earlier run.
                sensed.clear();
                // Points the global log at a local vector. It is set back to null when the scene
                // ends, so nothing drawn later can write to a vector that no longer exists.
                kit::detail::allocation_rect_log = &sensed;
                kit::set_cursor_position(root, {16.0f, 16.0f});
                kit::block_show(root, labels_card_w, [&](kit::Ui& region) {
                    // The id depends on the region the card is drawn in, so it can only be
                    // computed here and is carried out for the checks.
                    cab_card = module_card_id(region, engine::ModuleKind::Cab);
                    targets.clear();
                    std::optional<engine::ModuleKind> drag;
                    app::FrameActions actions;
                    draw_rack_card_list(region, {&view, 1.0f, false, std::nullopt}, state, drag, targets, actions);
                });
                kit::detail::allocation_rect_log = nullptr;
            });
            kit::test::Pixels p;
            ASSERT_TRUE(kit::test::take_picture(screen, std::string("rack-card-labels-") + shot.name + ".png", ui, p));
            // One target for each card; this also guards the access to the first one.
            ASSERT_EQ(targets.size(), 2u);
            const kit::Rect cab = targets[0].rect;
            // Gives the first logged rect with this id, or nothing if the widget was not drawn.
            const auto rect_of = [&](kit::Id id) {
                for (const auto& [i, r] : sensed)
                    if (i == id) return std::optional(r);
                return std::optional<kit::Rect>{};
            };
            // Reset and remove stay in the cabinet's header, whatever the IR button's words.
            const std::optional<kit::Rect> remove = rect_of(card_remove_id(cab_card));
            ASSERT_TRUE(remove);
            // The card keeps a margin of 11 on the right; the extra 0.5 allows for rounding to
            // pixels.
            EXPECT_LE(remove->max.x, cab.max.x - 11.0f + 0.5f) << "the remove button inside the card's margin";
            const std::optional<kit::Rect> ir = rect_of(card_ir_button_id(cab_card));
            ASSERT_TRUE(ir);
            // The IR button has to end before the remove button begins; otherwise a long caption
            // would run over it.
            EXPECT_LE(ir->max.x, remove->min.x);
        }
    }
};

// Runs while the program starts, which adds the class to the test list under these two names.
const bool card_labels_registered = kit::test::register_picture_test<RackCardLabelPictures>(
    "RackCardLabelPictures", "CabinetAndAmpInFourLanguages", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
