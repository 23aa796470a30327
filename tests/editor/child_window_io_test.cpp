/*
 * Checks what an embedded child window does with frames, pointer input, focus changes and resizes,
 * and which errors its operations return. The fixture puts a 400 × 300 child into a host window on
 * the Xvfb display, and the host plays the embedder: it sends XEMBED messages and collects the
 * child's requests. Real input comes from xdotool and is read by pumping; sequences that need
 * exact fields or order are built as synthetic events and given to handle_event. The child
 * remembers focus, modality and held buttons between events, so the steps inside a test build on
 * each other and can't be reordered freely.
 */
#include "editor/child_window.hpp"
#include "editor/image_bands.hpp"

#include "x_embedder.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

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
using Size = std::pair<std::uint32_t, std::uint32_t>;

// XEMBED message codes. They travel in data32[1] of the client message, next to the time in
// data32[0].
constexpr std::uint32_t xembed_request_focus = 3;
constexpr std::uint32_t xembed_focus_in = 4;
constexpr std::uint32_t xembed_modality_on = 10;
constexpr std::uint32_t xembed_modality_off = 11;

// Unlike the keyboard fixture this one doesn't focus the child, so each test that needs focus
// brings it about itself.
class EditorChildWindowIo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::use_fixture_display()) << "the editor Xvfb fixture is not running";
        host_.emplace();
        auto w = xembed_attach(host_->window(), 400, 300);
        ASSERT_TRUE(w) << w.error().message;
        child_.emplace(std::move(w).value());
        // Settle the map and expose before the test's own events.
        ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    }
    void TearDown() override {
        // The button state lives in the server, and a test that stops after its mousedown would
        // leave button 1 held for the next one.
        run("xdotool mouseup 1");
        child_.reset();
        host_.reset();
    }
    // The pointer over the child, at root coordinates (the host sits at the origin).
    void move_to(int x, int y) { ASSERT_TRUE(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y))); }

    std::optional<Embedder> host_;
    std::optional<ChildWindow> child_;
};

// Builds a press or a release, which share one XCB struct, at the fixed position (30, 40) that the
// tests compare against.
xcb_button_press_event_t button_event(std::uint8_t type, std::uint8_t button, std::uint32_t window, std::uint32_t time) {
    xcb_button_press_event_t e{};
    e.response_type = type;
    e.detail = button;
    e.event = window;
    e.time = time;
    e.event_x = 30;
    e.event_y = 40;
    return e;
}

TEST_F(EditorChildWindowIo, PresentedWordsReachTheWindowInBands) {
    // Xvfb has big-requests: a 1180 × 760 frame goes in bands of whole rows, 222 high.
    ASSERT_GT(child_->max_request_bytes(), 1'048'576u);
    // A row is 1180 × 4 = 4720 bytes. 222 rows take 1,047,840 bytes, just under 1 MiB, and 223
    // would take 1,052,560. The 760 rows therefore go out as three bands of 222 and a last one of
    // 94.
    ASSERT_EQ(plan_bands(child_->max_request_bytes(), 1180, 760), (BandPlan{1180, 222}));
    ASSERT_TRUE(child_->resize(1180, 760));
    std::vector<std::uint32_t> frame(1180u * 760u);
    // Neighbouring pixels get unrelated colours, so a band or row in the wrong place shows up as
    // wrong pixels. Pixel 0 is 0xFF000000 and pixel 1 is 0xFF9E3779.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    ASSERT_TRUE(child_->present(frame));
    // The bands are sent, not waited for: the server may still be drawing them when
    // another connection reads the window.
    std::vector<std::uint32_t> image;
    std::size_t wrong = 0;
    tv::test::wait_for(
        [&] {
            image = host_->image(child_->window(), 1180, 760);
            if (image.size() != frame.size()) return false;
            wrong = 0;
            // The count restarts with every attempt, so a half-drawn image read earlier doesn't
            // spoil the result. The top byte is masked out because it carries no colour.
            for (std::size_t i = 0; i < frame.size(); ++i) wrong += (image[i] & 0xFFFFFFu) != (frame[i] & 0xFFFFFFu);
            return wrong == 0;
        },
        std::chrono::milliseconds(5000), std::chrono::milliseconds(20));
    ASSERT_EQ(image.size(), frame.size());
    EXPECT_EQ(wrong, 0u);

    // One word short: refused, and the window keeps the last frame.
    std::vector<std::uint32_t> short_frame(1180u * 760u - 1, 0xFFFFFFFFu);
    // The error counts words, not bytes: 896,800 expected and 896,799 given. The refused frame is
    // white while pixel 0 of the kept one is black, so the comparison further down would notice a
    // partial draw.
    auto refused = child_->present(short_frame);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::BufferSize);
    EXPECT_EQ(refused.error().expected, 1180u * 760u);
    EXPECT_EQ(refused.error().actual, 1180u * 760u - 1);
    image = host_->image(child_->window(), 1180, 760);
    ASSERT_EQ(image.size(), frame.size());
    EXPECT_EQ(image[0] & 0xFFFFFFu, frame[0] & 0xFFFFFFu);

    // A zero area presents nothing and is no error.
    ASSERT_TRUE(child_->resize(0, 760));
    // 0 × 760 needs zero words, so the empty buffer has exactly the right size.
    EXPECT_TRUE(child_->present({}));
}

TEST_F(EditorChildWindowIo, BurstOfMovesIsOneEventAndClicksScaleToPoints) {
    // Brings the pointer into the child and reads the resulting events first, so that the burst
    // below is counted alone.
    move_to(5, 5);
    ASSERT_TRUE(test::pump_settled(*child_, 2.0f));
    ASSERT_TRUE(run("xdotool mousemove 10 10 mousemove 20 20 mousemove 30 30 mousemove 40 44"));
    // All four moves were sent before this pump, and only the last position, (40, 44), survives.
    auto moves = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(moves);
    ASSERT_EQ(moves->frame.events.size(), 1u);
    EXPECT_EQ(std::get<kit::PointerMoved>(moves->frame.events[0]).position, (kit::Vec2{40.0f, 44.0f}));

    move_to(200, 100);
    ASSERT_TRUE(run("xdotool click 1"));
    const RawInput click = test::pump_until(*child_, 2.0f, [](const RawInput& in) {
        return events_of<kit::PointerButtonEvent>(in).size() >= 2;
    });
    const auto buttons = events_of<kit::PointerButtonEvent>(click);
    ASSERT_EQ(buttons.size(), 2u);
    // At 2 pixels per point, pixel (200, 100) is point (100, 50), and the 400 × 300 window becomes
    // a viewport of 200 × 150.
    EXPECT_EQ(buttons[0].position, (kit::Vec2{100.0f, 50.0f}));
    EXPECT_EQ(buttons[0].button, kit::PointerButton::Primary);
    EXPECT_TRUE(buttons[0].pressed);
    EXPECT_FALSE(buttons[1].pressed);
    EXPECT_EQ(click.frame.viewport.size, (kit::Vec2{200.0f, 150.0f}));
    EXPECT_EQ(click.frame.viewport.pixels_per_point, 2.0f);

    // The real click asked the embedder for focus.
    const auto messages = host_->xembed_messages(std::chrono::milliseconds(300), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].data.data32[1], xembed_request_focus);
    // A real click carries the server's timestamp; 0 would mean CurrentTime.
    EXPECT_NE(messages[0].data.data32[0], 0u);

    // The wheel scrolls a line up and asks nothing of the embedder.
    ASSERT_TRUE(run("xdotool click 4"));
    const RawInput wheel = test::pump_until(*child_, 1.0f, [](const RawInput& in) {
        return !events_of<kit::ScrollEvent>(in).empty();
    });
    const auto scrolls = events_of<kit::ScrollEvent>(wheel);
    ASSERT_EQ(scrolls.size(), 1u);
    // Button 4 is the wheel turned up, which counts as positive y. It must not show up as a button
    // press as well.
    EXPECT_EQ(scrolls[0].delta, (kit::Vec2{0.0f, points_per_wheel_line}));
    EXPECT_TRUE(events_of<kit::PointerButtonEvent>(wheel).empty());
    EXPECT_TRUE(host_->xembed_messages(std::chrono::milliseconds(300)).empty());
}

// Wheel buttons and button 10, which has no kit button, produce no button event and no focus
// request.
TEST_F(EditorChildWindowIo, EveryButtonPressAsksForFocusWithItsTime) {
    struct Case {
        std::uint8_t x_button;
        std::optional<kit::PointerButton> button;
        bool asks;
    };
    const Case cases[] = {
        {1, kit::PointerButton::Primary, true},  {2, kit::PointerButton::Middle, true},
        {3, kit::PointerButton::Secondary, true}, {8, kit::PointerButton::Extra1, true},
        {9, kit::PointerButton::Extra2, true},   {4, std::nullopt, false},
        {7, std::nullopt, false},                {10, std::nullopt, false},
    };
    // Focused already: the request still goes out on every press.
    host_->send_xembed(child_->window(), xembed_focus_in);
    ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    ASSERT_TRUE(child_->focused());
    std::uint32_t time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.x_button));
        RawInput out;
        // Each case gets its own time, so a match in data32[0] proves that the request belongs to
        // this very press.
        ++time;
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_PRESS, c.x_button, child_->window(), time)).get(), 1.0f, out));
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_RELEASE, c.x_button, child_->window(), time)).get(), 1.0f, out));
        ASSERT_TRUE(child_->pump_events(1.0f));  // flushes the request
        const auto buttons = events_of<kit::PointerButtonEvent>(out);
        if (c.button) {
            ASSERT_EQ(buttons.size(), 2u);
            EXPECT_EQ(buttons[0].button, *c.button);
            EXPECT_EQ(buttons[0].position, (kit::Vec2{30.0f, 40.0f}));
        } else {
            EXPECT_TRUE(buttons.empty());
        }
        const auto messages = host_->xembed_messages(std::chrono::milliseconds(150), c.asks ? 1 : 0);
        if (c.asks) {
            // One message for the press and release together means that the release asks for
            // nothing.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].window, host_->window());
            EXPECT_EQ(messages[0].data.data32[0], time);
            EXPECT_EQ(messages[0].data.data32[1], xembed_request_focus);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    // Wheel releases do nothing; the other directions scroll as their buttons say.
    RawInput out;
    for (const std::uint8_t b : {5, 6, 7}) {
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_PRESS, b, child_->window(), 1)).get(), 1.0f, out));
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_RELEASE, b, child_->window(), 1)).get(), 1.0f, out));
    }
    const auto scrolls = events_of<kit::ScrollEvent>(out);
    // Six events went in and three scrolls come out, one for each press. Button 5 scrolls towards
    // negative y, 6 towards positive x and 7 towards negative x.
    ASSERT_EQ(scrolls.size(), 3u);
    EXPECT_EQ(scrolls[0].delta, (kit::Vec2{0.0f, -points_per_wheel_line}));
    EXPECT_EQ(scrolls[1].delta, (kit::Vec2{points_per_wheel_line, 0.0f}));
    EXPECT_EQ(scrolls[2].delta, (kit::Vec2{-points_per_wheel_line, 0.0f}));
}

TEST_F(EditorChildWindowIo, ModalityReleasesHeldButtonsAndHidesFocus) {
    host_->send_xembed(child_->window(), xembed_focus_in);
    move_to(50, 60);
    ASSERT_TRUE(run("xdotool mousedown 1"));
    const RawInput held = test::pump_until(*child_, 1.0f, [](const RawInput& in) {
        return !events_of<kit::PointerButtonEvent>(in).empty();
    });
    ASSERT_EQ(held.focused, true);
    // Also takes the press's request off the host's queue, so that the later check for no messages
    // sees just what happens during modality.
    EXPECT_EQ(host_->xembed_messages(std::chrono::milliseconds(200), 1).size(), 1u);  // the press's request

    host_->send_xembed(child_->window(), xembed_modality_on);
    auto modal = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(modal);
    // The order matters to a reader of the events: the held button is let go at its last position,
    // then the pointer leaves, then the focus goes.
    ASSERT_EQ(modal->frame.events.size(), 3u);
    const auto& release = std::get<kit::PointerButtonEvent>(modal->frame.events[0]);
    EXPECT_EQ(release.button, kit::PointerButton::Primary);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.position, (kit::Vec2{50.0f, 60.0f}));
    EXPECT_TRUE(std::holds_alternative<kit::PointerGone>(modal->frame.events[1]));
    EXPECT_FALSE(std::get<kit::WindowFocusEvent>(modal->frame.events[2]).focused);
    EXPECT_EQ(modal->focused, false);

    // While modal the pointer is ignored and clicks ask for nothing.
    ASSERT_TRUE(run("xdotool mouseup 1 mousemove 70 80 click 1"));
    auto ignored = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(ignored);
    // Even the real release of button 1 stays out, as it was already reported when modality began.
    EXPECT_TRUE(ignored->frame.events.empty());
    EXPECT_TRUE(host_->xembed_messages(std::chrono::milliseconds(200)).empty());

    host_->send_xembed(child_->window(), xembed_modality_off);
    auto back = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->frame.events.size(), 1u);
    // No new focus message was sent: the focus given before modality still stands and shows again
    // once it ends.
    EXPECT_TRUE(std::get<kit::WindowFocusEvent>(back->frame.events[0]).focused);
}

TEST_F(EditorChildWindowIo, FocusFollowsNormalFocusChangesAndXembed) {
    // Sends one focus event of the given type and mode and returns just what that event produced.
    // FocusIn and FocusOut share a struct, so the type alone tells them apart.
    auto focus_event = [&](std::uint8_t type, std::uint8_t mode) {
        xcb_focus_in_event_t e{};
        e.response_type = type;
        e.event = child_->window();
        e.mode = mode;
        RawInput out;
        EXPECT_TRUE(child_->handle_event(test::synthetic(e).get(), 1.0f, out));
        return out;
    };
    // Grabs move the focus only for a while: ignored.
    EXPECT_TRUE(focus_event(XCB_FOCUS_IN, XCB_NOTIFY_MODE_GRAB).frame.events.empty());
    EXPECT_FALSE(child_->focused());
    const RawInput gained = focus_event(XCB_FOCUS_IN, XCB_NOTIFY_MODE_NORMAL);
    ASSERT_EQ(events_of<kit::WindowFocusEvent>(gained).size(), 1u);
    EXPECT_TRUE(events_of<kit::WindowFocusEvent>(gained)[0].focused);
    // Already focused: nothing new to say.
    EXPECT_TRUE(focus_event(XCB_FOCUS_IN, XCB_NOTIFY_MODE_WHILE_GRABBED).frame.events.empty());
    // A FocusOut that comes from the end of a grab is ignored in the same way.
    EXPECT_TRUE(focus_event(XCB_FOCUS_OUT, XCB_NOTIFY_MODE_UNGRAB).frame.events.empty());
    EXPECT_TRUE(child_->focused());

    // The leave event forgets the position but not the held button.
    RawInput out;
    ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_PRESS, 1, child_->window(), 5)).get(), 1.0f, out));
    xcb_leave_notify_event_t leave{};
    leave.response_type = XCB_LEAVE_NOTIFY;
    leave.event = child_->window();
    // x = 500 lies outside the 400 pixel wide child.
    leave.event_x = 500;
    leave.event_y = 20;
    RawInput left;
    ASSERT_TRUE(child_->handle_event(test::synthetic(leave).get(), 1.0f, left));
    ASSERT_EQ(left.frame.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<kit::PointerGone>(left.frame.events[0]));

    // Losing focus while the button is held keeps it: the press's grab brings its release,
    // and the loss is told after it.
    host_->send_xembed(child_->window(), 5);  // XEMBED_FOCUS_OUT
    auto lost = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->frame.events.empty());
    // The loss is told in two places at different times: the focused field changes at once, while
    // the WindowFocusEvent waits until the button is up.
    EXPECT_EQ(lost->focused, false);
    RawInput released;
    ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_RELEASE, 1, child_->window(), 6)).get(), 1.0f, released));
    // The leave event dropped the pointer position, so a move comes first to give the release a
    // place, and the delayed focus loss comes last.
    ASSERT_EQ(released.frame.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<kit::PointerMoved>(released.frame.events[0]));
    EXPECT_FALSE(std::get<kit::PointerButtonEvent>(released.frame.events[1]).pressed);
    EXPECT_FALSE(std::get<kit::WindowFocusEvent>(released.frame.events[2]).focused);
}

// The mode is fixed to normal, which leaves the detail as the one thing that can make the child
// ignore the event.
xcb_focus_in_event_t focus_change(std::uint8_t type, std::uint8_t detail, std::uint32_t window) {
    xcb_focus_in_event_t e{};
    e.response_type = type;
    e.detail = detail;
    e.event = window;
    e.mode = XCB_NOTIFY_MODE_NORMAL;
    return e;
}

// INFERIOR differs by direction: a FocusOut with it means the focus went to a window inside the
// child, so the child keeps it. The pointer details and NONE say nothing about the child's own
// focus and change nothing either way.
TEST_F(EditorChildWindowIo, OnlyFocusDetailsOfTheChildItselfMoveItsFocus) {
    struct Case {
        std::uint8_t detail;
        bool gains;  // a FocusIn with this detail focuses an unfocused child
        bool loses;  // a FocusOut with it unfocuses a focused one
    };
    const Case cases[] = {
        {XCB_NOTIFY_DETAIL_ANCESTOR, true, true},
        {XCB_NOTIFY_DETAIL_VIRTUAL, true, true},
        {XCB_NOTIFY_DETAIL_INFERIOR, true, false},
        {XCB_NOTIFY_DETAIL_NONLINEAR, true, true},
        {XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, true, true},
        {XCB_NOTIFY_DETAIL_POINTER, false, false},
        {XCB_NOTIFY_DETAIL_POINTER_ROOT, false, false},
        {XCB_NOTIFY_DETAIL_NONE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.detail));
        RawInput out;
        // Each half of a case first forces the state it starts from with NONLINEAR, so the
        // FocusOut check doesn't depend on what the FocusIn check did.
        ASSERT_TRUE(child_->handle_event(test::synthetic(focus_change(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, child_->window())).get(), 1.0f, out));
        ASSERT_FALSE(child_->focused());
        ASSERT_TRUE(child_->handle_event(test::synthetic(focus_change(XCB_FOCUS_IN, c.detail, child_->window())).get(), 1.0f, out));
        EXPECT_EQ(child_->focused(), c.gains);
        ASSERT_TRUE(child_->handle_event(test::synthetic(focus_change(XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, child_->window())).get(), 1.0f, out));
        ASSERT_TRUE(child_->handle_event(test::synthetic(focus_change(XCB_FOCUS_OUT, c.detail, child_->window())).get(), 1.0f, out));
        EXPECT_EQ(child_->focused(), !c.loses);
    }
}

// What an embedder that focuses on click and a click-to-focus window manager make of one
// click: the manager's grab crosses the pointer out and back, the embedder's focus change
// reaches the child as a pointer detail, and a real loss of focus may come mid-press.
TEST_F(EditorChildWindowIo, AClickUnderAWindowManagerAndAnEmbedderStaysOneClick) {
    RawInput out;
    // A failed ASSERT_TRUE in here leaves only the lambda, and the test goes on with the next
    // event.
    const auto feed = [&](const auto& event) { ASSERT_TRUE(child_->handle_event(test::synthetic(event).get(), 1.0f, out)); };
    feed(focus_change(XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, child_->window()));
    // Drops the focus gain of the setup, since the focus events are counted at the end and just
    // one is expected.
    out = {};
    xcb_leave_notify_event_t leave{};
    leave.response_type = XCB_LEAVE_NOTIFY;
    leave.event = child_->window();
    leave.mode = XCB_NOTIFY_MODE_GRAB;
    leave.event_x = 30;
    leave.event_y = 40;
    // Enter and leave share a struct, so the copy keeps window and position, and only type and
    // mode change.
    xcb_enter_notify_event_t enter = leave;
    enter.response_type = XCB_ENTER_NOTIFY;
    enter.mode = XCB_NOTIFY_MODE_UNGRAB;
    feed(leave);
    feed(enter);
    feed(button_event(XCB_BUTTON_PRESS, 1, child_->window(), 7));
    feed(focus_change(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_POINTER, child_->window()));
    // The one real loss in the sequence. The pointer details before and after it must count
    // neither as a loss nor as the focus coming back.
    feed(focus_change(XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, child_->window()));
    feed(focus_change(XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_POINTER, child_->window()));
    feed(button_event(XCB_BUTTON_RELEASE, 1, child_->window(), 8));

    // The grab and ungrab crossings don't count as the pointer leaving, so the position stays
    // known throughout the click.
    ASSERT_TRUE(events_of<kit::PointerGone>(out).empty());
    const auto buttons = events_of<kit::PointerButtonEvent>(out);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(buttons[0].pressed);
    EXPECT_FALSE(buttons[1].pressed);
    EXPECT_EQ(buttons[1].position, (kit::Vec2{30.0f, 40.0f}));
    // The loss that came mid-press is told once, after the release.
    ASSERT_TRUE(std::holds_alternative<kit::WindowFocusEvent>(out.frame.events.back()));
    EXPECT_FALSE(std::get<kit::WindowFocusEvent>(out.frame.events.back()).focused);
    EXPECT_EQ(events_of<kit::WindowFocusEvent>(out).size(), 1u);

    // A plain crossing is the pointer leaving.
    out = {};
    // The same leave event as before apart from its mode, so the mode alone decides whether the
    // pointer is gone.
    leave.mode = XCB_NOTIFY_MODE_NORMAL;
    feed(leave);
    EXPECT_EQ(events_of<kit::PointerGone>(out).size(), 1u);
}

TEST_F(EditorChildWindowIo, ASecondClickInOnePumpWaitsForAFrameWithTheButtonUp) {
    host_->send_xembed(child_->window(), xembed_focus_in);
    ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    move_to(50, 60);
    ASSERT_TRUE(run("xdotool click --repeat 3 --delay 1 1"));
    // Each pump holds at most one click; the one after a click holds none.
    std::vector<std::vector<bool>> pumps;
    // The first round waits until the clicks have arrived; the later ones pump once each, so that
    // every entry shows what a single pump hands out.
    for (int i = 0; i < 6; ++i) {
        auto in = i == 0 ? test::pump_settled(*child_, 1.0f) : child_->pump_events(1.0f);
        ASSERT_TRUE(in);
        std::vector<bool> presses;
        for (const auto& b : events_of<kit::PointerButtonEvent>(*in)) presses.push_back(b.pressed);
        pumps.push_back(presses);
    }
    // Three clicks take six pumps: numbers 0, 2 and 4 carry a press with its release, and the
    // empty ones between them give the interface a frame with the button up.
    const std::vector<std::vector<bool>> expected{{true, false}, {}, {true, false}, {}, {true, false}, {}};
    EXPECT_EQ(pumps, expected);
    // Held-back events make the connection read as ready.
    ASSERT_TRUE(run("xdotool click --repeat 2 --delay 1 1"));
    ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    // With a time limit of zero the answer comes at once. The second click may already have left
    // the socket, so a loop that slept on the socket alone would leave it waiting until something
    // else arrived.
    EXPECT_TRUE(child_->wait_readable(0, 0));
}

TEST_F(EditorChildWindowIo, ModalityEndsWhenTheHostIsActiveAgainInEitherOrder) {
    constexpr std::uint32_t activate = 1, deactivate = 2, focus_out = 5;
    // A marker in the message lists, not an XEMBED code to send: the loop below turns it into a
    // call to host_->focus.
    constexpr std::uint32_t x_focus = 0;  // the embedder gives the child the X focus
    struct Case {
        const char* name;
        std::vector<std::uint32_t> messages;
        bool live;  // a click reaches the interface afterwards
    };
    // When "off" arrives before "on", no further "off" will end the modality. Activation, an
    // XEMBED focus-in or the real X focus must then end it instead. In the last two cases none of
    // these follows, so the child stays modal.
    const std::vector<Case> cases{
        {"on then off", {xembed_modality_on, deactivate, xembed_modality_off, activate}, true},
        {"off then on, then activated", {xembed_modality_off, deactivate, xembed_modality_on, activate}, true},
        {"off then on, then focused", {xembed_modality_off, xembed_modality_on, focus_out, xembed_focus_in}, true},
        {"off then on, then X focus", {xembed_modality_off, xembed_modality_on, x_focus}, true},
        {"dialog still up", {xembed_modality_off, deactivate, xembed_modality_on}, false},
        {"on only", {xembed_modality_on}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one child, and a case may leave it modal or unfocused. These two
        // messages bring it back to a known state.
        host_->send_xembed(child_->window(), xembed_focus_in);
        host_->send_xembed(child_->window(), xembed_modality_off);
        ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
        ASSERT_TRUE(child_->focused());
        for (const std::uint32_t m : c.messages) {
            if (m == x_focus) {
                host_->focus(child_->window());
            } else {
                host_->send_xembed(child_->window(), m);
            }
        }
        auto settled = test::pump_settled(*child_, 1.0f);
        ASSERT_TRUE(settled);
        // The child is focused exactly when it is live, as modality hides the focus.
        EXPECT_EQ(settled->focused, c.live);
        RawInput out;
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_PRESS, 1, child_->window(), 9)).get(), 1.0f, out));
        ASSERT_TRUE(child_->handle_event(test::synthetic(button_event(XCB_BUTTON_RELEASE, 1, child_->window(), 9)).get(), 1.0f, out));
        EXPECT_EQ(events_of<kit::PointerButtonEvent>(out).size(), c.live ? 2u : 0u);
        // Takes the X focus back to the host, so the next case doesn't start with it on the child.
        host_->focus(host_->window());
    }
}

TEST_F(EditorChildWindowIo, FollowsTheParentsSizeAsTheHostLaysItOut) {
    // A host container before its layout, then laid out.
    host_->configure(host_->window(), 469, 1);
    // The predicate ignores the input and watches the child, because pumping is what updates
    // parent_size. The unlaid-out height of 1 is passed on as it is.
    test::pump_until(*child_, 1.0f, [&](const RawInput&) { return child_->parent_size() == Size{469, 1}; });
    EXPECT_EQ(child_->parent_size(), (Size{469, 1}));
    host_->configure(host_->window(), 1180, 760);
    test::pump_until(*child_, 1.0f, [&](const RawInput&) { return child_->parent_size() == Size{1180, 760}; });
    EXPECT_EQ(child_->parent_size(), (Size{1180, 760}));
    // The child's own size is the loop's to set.
    EXPECT_EQ(child_->size(), (Size{400, 300}));
}

TEST_F(EditorChildWindowIo, DestroyedByTheEmbedderEndsEveryOperation) {
    host_->destroy(child_->window());
    auto first = test::pump_settled(*child_, 1.0f);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, Kind::Destroyed);
    // The error lasts: once the window is gone, later calls report it again and not just the pump
    // that found out.
    auto pump = child_->pump_events(1.0f);
    ASSERT_FALSE(pump);
    EXPECT_EQ(pump.error().kind, Kind::Destroyed);
    // Has the right size for 400 × 300, so a BufferSize error can't take the place of the expected
    // one.
    const std::vector<std::uint32_t> frame(400u * 300u);
    auto present = child_->present(frame);
    ASSERT_FALSE(present);
    EXPECT_EQ(present.error().kind, Kind::Destroyed);
    auto resize = child_->resize(10, 10);
    ASSERT_FALSE(resize);
    EXPECT_EQ(resize.error().kind, Kind::Destroyed);
    // Dropping it now must not fail on the vanished window.
    child_.reset();
}

TEST_F(EditorChildWindowIo, OnlyTheCreatingThreadMayUseIt) {
    // Each stays empty if its call succeeds, and an empty optional fails the comparison with
    // WrongThread below.
    std::optional<Kind> pump, present, resize, keyboard;
    std::thread other([&] {
        if (auto r = child_->pump_events(1.0f); !r) pump = r.error().kind;
        if (auto r = child_->present(std::vector<std::uint32_t>(400u * 300u)); !r) present = r.error().kind;
        if (auto r = child_->resize(10, 10); !r) resize = r.error().kind;
        if (auto r = child_->set_keyboard_input(false); !r) keyboard = r.error().kind;
    });
    // The results are read after the join, so the two threads don't touch them at the same time.
    other.join();
    EXPECT_EQ(pump, Kind::WrongThread);
    EXPECT_EQ(present, Kind::WrongThread);
    EXPECT_EQ(resize, Kind::WrongThread);
    EXPECT_EQ(keyboard, Kind::WrongThread);
    // The refused resize to 10 × 10 left the size alone.
    EXPECT_EQ(child_->size(), (Size{400, 300}));
}

TEST_F(EditorChildWindowIo, UnusableScalesAreRefused) {
    // NaN is false in every ordered comparison, so a plain test for "zero or less" would let it
    // through. 1e-40 is positive, but 400 pixels divided by it is 4e42, beyond the largest float.
    for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 1e-40f}) {
        auto r = child_->pump_events(scale);
        ASSERT_FALSE(r) << scale;
        EXPECT_EQ(r.error().kind, Kind::InvalidScale) << scale;
    }
    EXPECT_TRUE(child_->pump_events(0.5f));
}

TEST_F(EditorChildWindowIo, WaitReadableHonoursItsTimeLimit) {
    ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    const auto start = std::chrono::steady_clock::now();
    // The arguments are seconds and nanoseconds, so this waits 0.1 s. It needs the settled pump
    // above, since a pending event would end the wait early.
    EXPECT_FALSE(child_->wait_readable(0, 100'000'000));
    // Allows 10 ms less than the limit, so that coarse timers don't fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    // The resize is made through the host and reaches the child as an event, which ends the wait
    // below; 2 s is merely its upper bound.
    host_->configure(child_->window(), 300, 200);
    EXPECT_TRUE(child_->wait_readable(2, 0));
}

}  // namespace
}  // namespace tv::editor
