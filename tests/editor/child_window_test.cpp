/*
 * Runs xembed_attach and the ChildWindow it returns against a real X server, with Embedder
 * standing in for the host that owns the parent window. The tests go from refused arguments and
 * parents, through the properties other X clients see, to teardown and resizing. Results are read
 * from two sides: the object's own size(), and what xwininfo and xprop report from the server. The
 * two may differ on purpose, as with a zero side, and they meet again once pending events have
 * been pumped.
 */
#include "editor/child_window.hpp"

#include "tv_test/sanitizer_slowdown.hpp"
#include "x_embedder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace tv::editor {
namespace {

using test::Embedder;
using test::events_of;
using test::run;
using Kind = ChildWindowError::Kind;

// Lower case, with 0x and no padding, is how xwininfo and xprop print ids, so the result can both
// be passed to them and searched for in their output.
std::string hex(std::uint32_t id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", id);
    return buffer;
}

// Chooses the display again before each test, because the creation tests point the process at
// :9999 or at the depth 16 display. A fatal failure in SetUp makes gtest skip the test body, so
// nothing attaches to the wrong server.
class EditorChildWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::use_fixture_display()) << "the editor Xvfb fixture is not running"; }
};

TEST(EditorChildWindowCreation, RefusesBadArgumentsBeforeConnecting) {
    // No server behind this name: a connection attempt would give Message.
    setenv("DISPLAY", ":9999", 1);
    struct Case {
        std::uint32_t parent, width, height;
        Kind kind;
    };
    // A parent of 0 is refused whatever the size. The two 8193 × 1 shapes have a tiny area, so the
    // side alone must refuse them; 4097 × 4097 has much shorter sides but 16,785,409 pixels.
    for (const Case& c : {Case{0, 400, 300, Kind::InvalidParent}, Case{1, 8193, 1, Kind::InvalidSize},
                          Case{1, 4097, 4097, Kind::InvalidSize}, Case{1, 1, 8193, Kind::InvalidSize}}) {
        auto w = xembed_attach(c.parent, c.width, c.height);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind, c.kind) << c.width << " x " << c.height;
    }
    // Valid arguments get past the checks and reach the connection, which shows that the cases
    // above failed earlier.
    auto unreachable = xembed_attach(1, 400, 300);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, Kind::Message);
    EXPECT_FALSE(unreachable.error().message.empty());
}

TEST(EditorChildWindowCreation, DepthSixteenIsUnsupported) {
    ASSERT_TRUE(test::use_fixture_display("16"));
    Embedder host;
    auto w = xembed_attach(host.window(), 400, 300);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, Kind::Unsupported);
}

TEST_F(EditorChildWindow, ParentsThatCannotHoldTheChild) {
    Embedder host;
    // An id no client made: the server's error comes back as the message.
    auto missing = xembed_attach(host.window() + 0x1000, 400, 300);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::Message);
    EXPECT_NE(missing.error().message.find("X11 error"), std::string::npos) << missing.error().message;

    // An input-only window cannot hold pixels.
    xcb_connection_t* c = host.connection();
    const std::uint32_t input_only = xcb_generate_id(c);
    // X requires depth 0 and border 0 for an input-only window; other values would fail with
    // BadMatch and leave no window to attach to.
    xcb_create_window(c, 0, input_only, host.window(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The child uses a connection of its own, and the server keeps no order between two
    // connections. The parent has to exist before the attach, or the error would be Message
    // instead of Unsupported.
    host.sync();
    auto refused = xembed_attach(input_only, 40, 40);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Unsupported);
}

TEST_F(EditorChildWindow, AnnouncesItselfUnderTheParent) {
    Embedder host;
    auto w = xembed_attach(host.window(), 400, 300);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(w->parent_size(), (std::pair<std::uint32_t, std::uint32_t>{1180, 760}));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));
    EXPECT_EQ(w->layout(), PixelLayout{});  // Xvfb: depth 24, 0xFF0000/0xFF00/0xFF, LSBFirst
    EXPECT_TRUE(w->layout().direct());
    // The first redraw is requested by creation itself, and taking the request clears it.
    EXPECT_TRUE(w->take_redraw_request());
    EXPECT_FALSE(w->take_redraw_request());

    const auto tree = run("xwininfo -tree -id " + hex(host.window()));
    ASSERT_TRUE(tree);
    EXPECT_NE(tree->find(hex(w->window()) + " (has no name): ()  400x300+0+0"), std::string::npos) << *tree;
    // The two values are the XEmbed protocol version, 0, and the flags, where bit 0 asks the
    // embedder to map the window.
    const auto info = run("xprop -id " + hex(w->window()) + " _XEMBED_INFO");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("_XEMBED_INFO(_XEMBED_INFO) = 0x0, 0x1"), std::string::npos) << *info;
}

TEST_F(EditorChildWindow, DroppingTakesTheWindowAwayOnAnyThread) {
    Embedder host;
    for (const bool other_thread : {false, true}) {
        SCOPED_TRACE(other_thread);
        // The optional lets the test end the window's life at a chosen point and on a chosen
        // thread. Moving it out of the inner scope also shows that destroying the moved-from
        // object leaves the window alone.
        std::optional<ChildWindow> w;
        {
            auto made = xembed_attach(host.window(), 100, 100);
            ASSERT_TRUE(made) << made.error().message;
            w.emplace(std::move(made).value());
        }
        // Kept as text because the window object is gone when the tree is searched for it.
        const std::string id = hex(w->window());
        ASSERT_NE(run("xwininfo -tree -id " + hex(host.window()))->find(id), std::string::npos);
        if (other_thread) {
            std::thread([&] { w.reset(); }).join();  // only closes the connection
        } else {
            w.reset();
        }
        // The server cleans up a closed connection on its own time: allow it a second
        // (scaled to the machine).
        std::optional<std::string> tree;
        tv::test::wait_for(
            [&] {
                host.sync();
                tree = run("xwininfo -tree -id " + hex(host.window()));
                // A failed xwininfo run also ends the wait; the assertion below then reports it
                // instead of dereferencing an empty optional.
                return !tree || tree->find(id) == std::string::npos;
            },
            std::chrono::seconds(1), std::chrono::milliseconds(50));
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->find(id), std::string::npos) << *tree;
    }
}

TEST_F(EditorChildWindow, ZeroWidthKeepsTheSizeUntilARealResize) {
    Embedder host;
    // X has no windows with a zero side, so the server gets a 1 × 1 window while size() keeps the
    // 0 × 300 that was asked for.
    auto w = xembed_attach(host.window(), 0, 300);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{0, 300}));
    const auto tree = run("xwininfo -tree -id " + hex(host.window()));
    ASSERT_TRUE(tree);
    EXPECT_NE(tree->find(hex(w->window()) + " (has no name): ()  1x1+0+0"), std::string::npos) << *tree;

    // While a stored side is zero, a size set by the host does not replace it. After resize(400,
    // 300) the same kind of change counts, and 410 × 310 is taken over.
    host.configure(w->window(), 200, 200);
    ASSERT_TRUE(test::pump_settled(*w, 1.0f));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{0, 300}));

    ASSERT_TRUE(w->resize(400, 300));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));
    host.configure(w->window(), 410, 310);
    test::pump_until(*w, 1.0f, [&](const RawInput&) { return w->size().first == 410; });
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{410, 310}));

    // A zero side again: only the stored size changes, the X window keeps 410 × 310.
    ASSERT_TRUE(w->resize(0, 10));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{0, 10}));
    const auto after = run("xwininfo -id " + hex(w->window()));
    ASSERT_TRUE(after);
    EXPECT_NE(after->find("Width: 410"), std::string::npos);
}

TEST_F(EditorChildWindow, ConfigureNotifyOlderThanTheLastResizeIsIgnored) {
    Embedder host;
    auto w = xembed_attach(host.window(), 400, 300);
    ASSERT_TRUE(w) << w.error().message;
    ASSERT_TRUE(w->resize(500, 400));
    // Sequence numbers decide which size wins, so the events below are stamped relative to this
    // one: one less is stale, equal or greater is accepted.
    const auto last = static_cast<std::uint32_t>(w->last_configure_sequence());
    ASSERT_GT(last, 0u);

    xcb_configure_notify_event_t e{};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.window = w->window();
    e.event = w->window();
    e.width = 640;
    e.height = 480;
    RawInput out;
    // Made before the server saw the resize: stale.
    ASSERT_TRUE(w->handle_event(test::synthetic(e, last - 1).get(), 1.0f, out));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{500, 400}));
    // The answer to it, and anything later, counts.
    e.width = 500;
    e.height = 401;
    ASSERT_TRUE(w->handle_event(test::synthetic(e, last).get(), 1.0f, out));
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{500, 401}));

    // The height is still 401 from the step above, so the error carries 8193 × 401 = 3,285,393 as
    // its area, computed without narrowing the side first.
    e.width = 8193;
    auto too_big = w->handle_event(test::synthetic(e, last + 1).get(), 1.0f, out);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().kind, Kind::InvalidSize);
    EXPECT_EQ(too_big.error().area, 8193u * 401u);

    // The real answer from the server sets the size it asked for.
    ASSERT_TRUE(test::pump_settled(*w, 1.0f));
    // The made-up 500 × 401 gives way, because the server's own answer is not older than the
    // resize.
    EXPECT_EQ(w->size(), (std::pair<std::uint32_t, std::uint32_t>{500, 400}));
}

}  // namespace
}  // namespace tv::editor
