#include "editor/render_workers.hpp"

#include <gtest/gtest.h>

namespace tv::editor {
namespace {

// Every editor of the process shares one pool; the module may go only once none holds it.
TEST(RenderWorkers, OnePoolForEveryEditorJoinedOnlyWhenNoneHoldsIt) {
    ASSERT_TRUE(finish_render_workers());
    auto first = hold_render_workers();
    auto second = hold_render_workers();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->lanes(), render_worker_lanes());
    EXPECT_FALSE(finish_render_workers());
    first.reset();
    EXPECT_FALSE(finish_render_workers());
    second.reset();
    EXPECT_TRUE(finish_render_workers());
    // A module loaded again starts a fresh pool.
    auto again = hold_render_workers();
    std::size_t runs = 0;
    again->run(1, 1, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs, 1u);
    again.reset();
    EXPECT_TRUE(finish_render_workers());
}

}  // namespace
}  // namespace tv::editor
