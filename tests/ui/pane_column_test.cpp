/*
 * Draws the pane column in a headless context and records the size its side panel callback
 * receives, which has to be the available size with a floor on the width.
 */
#include "../kit/kit_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/pane_column.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

TEST(PaneColumn, HandsTheSidePanelThePaneSizeAtLeast120) {
    kit::test::HeadlessKit kit;
    float width = 0.0f, height = 0.0f, wide_w = 0.0f, wide_h = 0.0f;
    kit.frame({}, [&](kit::Context& ctx) {
        kit::Ui root(ctx);
        wide_w = kit::available_width(root);
        wide_h = kit::available_height(root);
        layout_pane_column(root, [&](kit::Ui&, float w, float h) {
            width = w;
            height = h;
        });
    });
    EXPECT_EQ(width, wide_w);
    EXPECT_EQ(height, wide_h);
    kit.frame({}, [&](kit::Context& ctx) {
        kit::Ui root(ctx);
        // Moves the right edge to 50 past the cursor, so less than the minimum is available and
        // the panel must still be given 120.
        kit::RegionRightEdge edge(kit::cursor_position(root).x + 50.0f);
        layout_pane_column(root, [&](kit::Ui&, float w, float) { width = w; });
    });
    EXPECT_EQ(width, 120.0f);
}

}  // namespace
}  // namespace tv::ui
