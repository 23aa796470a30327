/*
 * Checks which presses on the title bar reach the window's host. A RecordingWindowHost attached to
 * the context gathers the requests as strings, and the tests click at fixed points of the bar and
 * read that list.
 */
#include "shell_fixture.hpp"

#include "../../kit/window_host_recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv::ui {
namespace {

class UiTitleDrag : public test::ShellFixture {};

TEST_F(UiTitleDrag, APressOnTheBarMovesTheWindowAndADoubleClickMaximizes) {
    kit.viewport = {1180.0f, 760.0f};
    kit::test::RecordingWindowHost host(kit.context());
    settle();
    const kit::Vec2 free_bar{800.0f, 22.0f};
    click(free_bar);
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.front(), "move") << "a primary press on the bar's background hands the window to the move";
    // Drops the first click's requests, so that "maximize" has to come from the second, which
    // follows at the same point without a settle() between.
    host.requests.clear();
    click(free_bar);
    EXPECT_NE(std::find(host.requests.begin(), host.requests.end(), "maximize"), host.requests.end())
        << "the second click of a double click maximizes the restored window";
}

TEST_F(UiTitleDrag, TheBrandAndTheEditorsBarMoveNothing) {
    kit.viewport = {1180.0f, 760.0f};
    kit::test::RecordingWindowHost host(kit.context());
    settle();
    click({14.0f + 15.0f, 22.0f});
    EXPECT_TRUE(host.requests.empty()) << "the logo keeps its press";
    const auto hosted = [](app::AppView& v) { v.hosted = true; };
    // The hosted change goes to the click as well, because its frames are drawn anew.
    settle(hosted);
    click({800.0f, 22.0f}, hosted);
    EXPECT_TRUE(host.requests.empty()) << "inside the plug-in editor the bar only hovers";
}

}  // namespace
}  // namespace tv::ui
