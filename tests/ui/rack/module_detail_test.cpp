/*
 * Drives the rack's module cards and detail pages in a headless kit and checks what they draw,
 * remember and queue. Helpers for widths, counts, titles and tap ranges are called directly with
 * expected numbers. The drawing tests go frame by frame: a frame notes the panel id and the cursor
 * origin, and later code uses them to aim clicks, to reach a section's open flag in temporary
 * memory or to rebuild a knob's id. A first draw therefore has to come before panel-based ids are
 * used.
 */
#include "../../kit/kit_fixture.hpp"
#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/module_controls.hpp"
#include "ui/rack/section_group.hpp"
#include "ui/rack/tap_pattern_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using engine::ModuleKind;

const engine::ModuleKindInfo& info(ModuleKind k) { return engine::module_kind_info(k); }

// Section titles depend on the enabled flag, so it is set here instead of being left to the kind's
// default.
engine::ModuleState enabled_slot(ModuleKind k) {
    engine::ModuleState s = engine::default_module_state(k);
    s.enabled = true;
    return s;
}

// Pattern delay cells take a third of the width less 8, held between 72 and 112: 300 gives
// floor(292 / 3) = 97. For the expander the first control picks the rule: from key_hp 124 is taken
// off before dividing by 3, from threshold 12 before dividing by 4. The results are whole numbers,
// so they are compared exactly.
TEST(RackModuleGrid, CellWidthsAndPrimaryCounts) {
    struct Case {
        ModuleKind kind;
        std::string_view first;
        float available;
        float width;
    } cases[] = {
        {ModuleKind::PatternDelay, "", 500.0f, 112.0f},   // floor(492 / 3) capped
        {ModuleKind::PatternDelay, "", 200.0f, 72.0f},    // floor(192 / 3) = 64 raised
        {ModuleKind::PatternDelay, "", 300.0f, 97.0f},
        {ModuleKind::Expander, "key_hp", 400.0f, 92.0f},  // rule A: floor(276 / 3) = 92
        {ModuleKind::Expander, "key_hp", 340.0f, 72.0f},  // floor(216 / 3) = 72
        {ModuleKind::Expander, "threshold", 352.0f, 85.0f},  // rule B: floor(340 / 4)
        {ModuleKind::HarmonicTremolo, "shape", 356.0f, 68.0f},
        {ModuleKind::Gate, "", 900.0f, 72.0f},
    };
    for (const Case& c : cases) {
        const auto& row = info(c.kind);
        // An empty name stands for index 0. Any other name is dereferenced straight out of
        // find_param, so it must exist in that kind's row.
        const std::size_t first = c.first.empty() ? 0 : *row.find_param(c.first);
        EXPECT_EQ(module_cell_width(c.kind, row, first, c.available), c.width) << row.key << " " << c.first;
    }
    // With the same 500 points available, the phaser's width changes with the first index alone:
    // 72 at 4, 128 at 5.
    EXPECT_EQ(module_cell_width(ModuleKind::Phaser, info(ModuleKind::Phaser), 4, 500.0f), 72.0f);
    EXPECT_EQ(module_cell_width(ModuleKind::Phaser, info(ModuleKind::Phaser), 5, 500.0f), 128.0f);

    // The compressor's seven primary controls are 0 to 6, which makes index 7 the first one its
    // detail page can show. The gate keeps its whole row on the card.
    EXPECT_EQ(primary_control_count(ModuleKind::Comp, info(ModuleKind::Comp)), 7u);
    EXPECT_EQ(primary_control_count(ModuleKind::PatternDelay, info(ModuleKind::PatternDelay)), 4u);
    EXPECT_EQ(primary_control_count(ModuleKind::Gate, info(ModuleKind::Gate)), info(ModuleKind::Gate).controls.size());
}

TEST(RackModuleDetail, SectionTitles) {
    engine::ModuleState exp = enabled_slot(ModuleKind::Expander);
    const std::size_t listen = *info(ModuleKind::Expander).find_param("listen");
    // 0.5 is already on and 0.49 is off, so the pair pins the threshold from both sides.
    exp.values[listen] = 0.5f;
    EXPECT_EQ(detail_section_titles(engine::ModuleKind::Expander, info(ModuleKind::Expander), exp)[1], "Sidechain monitor on");
    exp.values[listen] = 0.49f;
    EXPECT_EQ(detail_section_titles(engine::ModuleKind::Expander, info(ModuleKind::Expander), exp)[1], "Sidechain");
    // Listen is fully on here, so the plain title can come only from the module being disabled.
    exp.values[listen] = 1.0f;
    exp.enabled = false;
    EXPECT_EQ(detail_section_titles(engine::ModuleKind::Expander, info(ModuleKind::Expander), exp)[1], "Sidechain") << "only while enabled";

    engine::ModuleState phaser = enabled_slot(ModuleKind::Phaser);
    const std::size_t engine = *info(ModuleKind::Phaser).find_param("engine");
    // The phaser has section titles only from an engine value of 0.5 upward; below that the list
    // is empty, not a list of blank titles.
    phaser.values[engine] = 0.4f;
    EXPECT_TRUE(detail_section_titles(engine::ModuleKind::Phaser, info(ModuleKind::Phaser), phaser).empty());
    phaser.values[engine] = 0.5f;
    EXPECT_EQ(detail_section_titles(engine::ModuleKind::Phaser, info(ModuleKind::Phaser), phaser).size(), 3u);
    EXPECT_TRUE(detail_section_titles(engine::ModuleKind::Gate, info(ModuleKind::Gate), enabled_slot(ModuleKind::Gate)).empty());
}

// The detail page of one module drawn at the root; records which knob cells were sensed.
struct DetailFrame {
    kit::test::HeadlessKit kit;
    ModuleKind kind;
    engine::ModuleState slot;
    std::vector<kit::Id> sensed;
    // A placeholder until the first draw stores the real panel id. Calling knob_drawn, open or
    // set_open before that would look under the wrong id.
    kit::Id panel = kit::Id::from_hash(1);
    kit::Vec2 origin;

    explicit DetailFrame(ModuleKind k) : kind(k), slot(enabled_slot(k)) {}
    void draw(std::vector<kit::InputEvent> events = {}) {
        sensed.clear();
        // The kit reaches the log through a shared pointer, so it is set just for this frame and
        // cleared right after. Left in place it would record frames run outside draw, and would
        // dangle once this object is gone.
        kit::detail::allocation_log = &sensed;
        kit.frame(std::move(events), [&](kit::Context& ctx) {
            kit::Ui root(ctx);
            panel = kit::panel_id(root);
            origin = kit::cursor_position(root);
            app::FrameActions actions;
            CardControls card{kind, &info(kind), &slot, kit::Color{120, 200, 90, 255}, &actions};
            draw_module_detail(root, card);
        });
        kit::detail::allocation_log = nullptr;
        kit.time += 0.05;
    }
    bool knob_drawn(std::size_t index) const {
        // Each kind has a block of 64 ids within the panel: kind index 20 and control 5 give 20 *
        // 64 + 5 = 1285. This must match the ids used when drawing, or a drawn knob would look
        // missing.
        const kit::Id id = kit::id_with_index(panel, engine::kind_index(kind) * 64 + index);
        return std::find(sensed.begin(), sensed.end(), id) != sensed.end();
    }
    // The kind is a parameter, unlike in set_open, so a test can ask about a kind that was not
    // drawn. A section with no stored flag counts as closed.
    bool open(ModuleKind k, std::uint64_t section) {
        return kit.context()
            .read_temp<bool>(group_section_id(panel, module_detail_id(k), section).with("open"))
            .value_or(false);
    }
    // Writes the same flag that open reads, without a header click; the next draw picks it up.
    void set_open(std::uint64_t section, bool on) {
        kit.context().write_temp<bool>(group_section_id(panel, module_detail_id(kind), section).with("open"), on);
    }
};

TEST(RackModuleDetail, SectionGroupOpensByKindAndDrawsInTitleOrder) {
    DetailFrame comp(ModuleKind::Comp);
    comp.draw();
    EXPECT_FALSE(comp.knob_drawn(7)) << "sections start closed";
    // A click on the first header opens the compressor's "Sidechain" only.
    const kit::Vec2 header{comp.origin.x + 12.0f, comp.origin.y + 4.0f + 11.0f};
    // The pointer rests on the header before the press, and press and release come in separate
    // frames. The last, empty frame matters because sensed is cleared on each draw and the checks
    // read only that frame.
    comp.draw({kit::PointerMoved{header}});
    comp.draw({kit::test::click_at(header, true)});
    comp.draw({kit::test::click_at(header, false)});
    comp.draw();
    EXPECT_TRUE(comp.open(ModuleKind::Comp, 0));
    EXPECT_TRUE(comp.knob_drawn(7));
    EXPECT_FALSE(comp.knob_drawn(12)) << "the second section stays closed";
    // Open flags are keyed by module kind, so opening the compressor's section must leave the
    // dynamic EQ's sections under the same panel closed.
    EXPECT_FALSE(comp.open(ModuleKind::DynamicEq, 1));
    EXPECT_FALSE(comp.open(ModuleKind::DynamicEq, 0));

    // Harmonic tremolo: first and third open draw in title order.
    DetailFrame ht(ModuleKind::HarmonicTremolo);
    ht.draw();
    // The third section is opened before the first, so a page that drew in order of opening would
    // fail the comparison below.
    ht.set_open(2, true);
    ht.set_open(0, true);
    ht.draw();
    // Gives a knob's place in the frame's log, or the log's size if it is absent. The 20 is the
    // kind index written out and has to agree with kind_index, which knob_drawn uses.
    const auto pos = [&](std::size_t index) {
        const kit::Id id = kit::id_with_index(ht.panel, static_cast<std::uint64_t>(20) * 64 + index);
        return std::find(ht.sensed.begin(), ht.sensed.end(), id) - ht.sensed.begin();
    };
    const std::size_t crossover = *info(ModuleKind::HarmonicTremolo).find_param("crossover");
    const std::size_t protect = *info(ModuleKind::HarmonicTremolo).find_param("protect");
    ASSERT_TRUE(ht.knob_drawn(5));
    EXPECT_FALSE(ht.knob_drawn(crossover)) << "the middle section is closed";
    // Controls without a logged knob are skipped, so without this flag the loop could pass having
    // compared nothing.
    bool any_last = false;
    for (std::size_t i = protect; i < info(ModuleKind::HarmonicTremolo).controls.size(); ++i) {
        if (!ht.knob_drawn(i)) continue;
        any_last = true;
        EXPECT_LT(pos(5), pos(i));
    }
    EXPECT_TRUE(any_last);
}

TEST(RackModuleDetail, CaptionsOnlyWhenTwoSectionsAreOpen) {
    // The content's top moves down by the caption's height once a second section opens.
    kit::test::HeadlessKit kit;
    const kit::Id detail = module_detail_id(engine::ModuleKind::Boost);
    std::vector<float> tops;
    kit::Id panel = kit::Id::from_hash(1);
    const std::string titles[] = {"One", "Two"};
    const auto draw = [&] {
        kit.frame({}, [&](kit::Context& ctx) {
            tops.clear();  // a pass drawn again starts afresh
            kit::Ui root(ctx);
            panel = kit::panel_id(root);
            draw_section_group(root, detail, titles, [&](kit::Ui& body, std::size_t) {
                tops.push_back(kit::cursor_position(body).y);
                // The push comes first, so the two ids use 901 and 902 and stay distinct.
                kit::allocate(body, kit::id_with_index(panel, 900 + tops.size()), {40.0f, 30.0f}, kit::Sense::Hover);
            });
        });
    };
    draw();
    EXPECT_TRUE(tops.empty());
    kit.context().write_temp<bool>(group_section_id(panel, detail, 0).with("open"), true);
    draw();
    ASSERT_EQ(tops.size(), 1u);
    // The baseline: where the content starts when a single open section has no caption.
    const float plain = tops[0];
    kit.context().write_temp<bool>(group_section_id(panel, detail, 1).with("open"), true);
    draw();
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_GT(tops[0], plain + 5.0f) << "a caption above the first content";
    // The first content is 30 points high, so a distance above 30 means something more than that
    // content lies between the two tops.
    EXPECT_GT(tops[1], tops[0] + 30.0f);
}

TEST(RackTapPattern, PagesTapsAndMemory) {
    const auto& pd = info(ModuleKind::PatternDelay);
    // Ranges are half-open with three controls to a tap: tap t runs from 14 + 3t to 17 + 3t, so
    // tap 7 gives 35 to 38.
    EXPECT_EQ(tap_pattern_range(pd, 0, 0), (std::pair<std::size_t, std::size_t>{14, 17}));
    EXPECT_EQ(tap_pattern_range(pd, 0, 7), (std::pair<std::size_t, std::size_t>{35, 38}));
    EXPECT_EQ(pd.controls[14].key, "a_time");
    EXPECT_EQ(tap_pattern_range(pd, 1, 0).first, *pd.find_param("source"));
    // The third page ends exactly where the taps begin, at index 14.
    EXPECT_EQ(tap_pattern_range(pd, 2, 0).second, *pd.find_param("a_time"));

    DetailFrame f(ModuleKind::PatternDelay);
    f.draw();
    f.draw();
    for (std::size_t i = 14; i < 17; ++i) EXPECT_TRUE(f.knob_drawn(i)) << i;
    EXPECT_FALSE(f.knob_drawn(17));
    const kit::Id detail = module_detail_id(engine::ModuleKind::PatternDelay);
    // The choice is written straight into UI memory under the detail id; the next draw replaces
    // knobs 14 to 16 with 35 to 37.
    set_selected_tap(f.kit.context(), detail, 7);
    f.draw();
    for (std::size_t i = 35; i < 38; ++i) EXPECT_TRUE(f.knob_drawn(i)) << i;
    EXPECT_FALSE(f.knob_drawn(14));
    // A few frames without the page (the card shut) keep the choice.
    for (int i = 0; i < 3; ++i) f.kit.frame({}, [](kit::Context&) {});
    f.draw();
    EXPECT_TRUE(f.knob_drawn(35));
    EXPECT_EQ(selected_tap(f.kit.context(), detail), 7);
    set_tap_pattern_page(f.kit.context(), detail, 1);
    f.draw();
    EXPECT_FALSE(f.knob_drawn(35)) << "the feedback page shows no taps";
    EXPECT_EQ(tap_pattern_page(f.kit.context(), detail), 1u);
}

}  // namespace
}  // namespace tv::ui

namespace tv::ui {
namespace {

// The enabled round shows that the pointer path really reaches the fader. Without it, an empty log
// for the disabled module would prove nothing.
TEST(RackModuleGrid, DisabledModuleTakesNoEdits) {
    // The boost's gain fader is cell 0; a drag on it queues only while the module is on.
    for (const bool on : {true, false}) {
        kit::test::HeadlessKit kit;
        engine::ModuleState slot = engine::default_module_state(ModuleKind::Boost);
        slot.enabled = on;
        std::vector<app::Action> log;
        kit::Vec2 origin;
        const auto draw = [&](std::vector<kit::InputEvent> ev) {
            kit.frame(std::move(ev), [&](kit::Context& ctx) {
                kit::Ui root(ctx);
                origin = kit::cursor_position(root);
                app::FrameActions actions;
                const CardControls card{engine::ModuleKind::Boost, &info(ModuleKind::Boost), &slot, kit::Color{220, 60, 60, 255}, &actions};
                draw_card_controls(root, card, 0, primary_control_count(engine::ModuleKind::Boost, info(ModuleKind::Boost)));
                // The frame's actions die with the callback, so they are copied into a log that
                // spans the whole gesture. They are not applied to the slot.
                for (auto& a : actions.actions) log.push_back(a);
            });
            kit.time += 0.05;
        };
        draw({});
        const kit::Vec2 c{origin.x + 36.0f, origin.y + 36.0f};
        draw({kit::PointerMoved{c}});
        draw({kit::test::click_at(c, true)});
        draw({kit::PointerMoved{{c.x, c.y - 20.0f}}});
        draw({kit::test::click_at({c.x, c.y - 20.0f}, false)});
        EXPECT_EQ(log.empty(), !on) << "enabled " << on;
    }
}

}  // namespace
}  // namespace tv::ui
