/*
 * Runs a FrameSurface against a host made of plain callbacks in memory, so both directions can be
 * checked without a window. Records queued in the fake host come back through take_input as kit
 * events, modifiers or pending host settings, while present, update_cursor and wait leave their
 * traces in the host's vectors. A poll empties the queue, so a test fills it again before each
 * take_input that should deliver something. The host is declared before its surface because the
 * surface calls back into it through a raw pointer.
 */
#include "editor/frame_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tv::editor {
namespace {

using plugin::FrameSurfaceEvent;

// A host in memory: hands out a scripted poll, records frames and cursors.
struct FakeHost {
    // Handed out by one poll and then cleared; records beyond the caller's capacity are lost, not
    // kept for the next poll.
    std::vector<FrameSurfaceEvent> next_poll;
    std::uint32_t reported = 0;  // what poll_events returns; the number written when 0
    std::uint32_t capacity_seen = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::vector<std::uint32_t> cursors;
    std::vector<std::uint32_t> waits;

    // The record carries this object's address as its context, so the host must neither move nor
    // die while a surface made from the record is in use.
    plugin::FrameSurfaceRecord record() {
        plugin::FrameSurfaceRecord r{};
        r.version = 1;
        r.size = 48;
        r.context = this;
        // The callbacks capture nothing, which lets them convert to plain function pointers; the
        // host is reached through the context argument alone. Only the frame's size is kept, not
        // its pixels.
        r.present = [](void* c, const std::uint32_t*, std::uint32_t w, std::uint32_t h) {
            static_cast<FakeHost*>(c)->frames.emplace_back(w, h);
        };
        r.poll_events = [](void* c, FrameSurfaceEvent* out, std::uint32_t capacity) -> std::uint32_t {
            auto* host = static_cast<FakeHost*>(c);
            host->capacity_seen = capacity;
            // Never writes past the caller's buffer, even when more records are queued than it can
            // hold.
            const std::size_t n = std::min<std::size_t>(host->next_poll.size(), capacity);
            for (std::size_t i = 0; i < n; ++i) out[i] = host->next_poll[i];
            host->next_poll.clear();
            // A non-zero `reported` lets the host claim a count different from what it wrote.
            return host->reported != 0 ? host->reported : static_cast<std::uint32_t>(n);
        };
        // Returns at once with 0, so a test never sleeps; only the requested time is noted.
        r.wait_events = [](void* c, std::uint32_t ms) -> std::uint8_t {
            static_cast<FakeHost*>(c)->waits.push_back(ms);
            return 0;
        };
        r.set_cursor = [](void* c, std::uint32_t code) { static_cast<FakeHost*>(c)->cursors.push_back(code); };
        return r;
    }
};

// The arguments follow the record's field order, so a case that needs only x still spells out
// value, mods and code: ev(10, 0, 0, 0, 0.7f) has x 0.7.
FrameSurfaceEvent ev(std::uint32_t kind, std::uint32_t value = 0, std::uint32_t mods = 0, std::uint32_t code = 0,
                     float x = 0.0f, float y = 0.0f) {
    return {kind, value, mods, code, x, y};
}

TEST(EditorFrameSurface, HostSettingsStayPendingAndTheLastOfAPollWins) {
    // An empty optional means that the poll must leave that setting untouched, so each case also
    // checks that one setting does not disturb the other.
    struct Case {
        const char* name;
        std::vector<FrameSurfaceEvent> poll;
        std::optional<bool> dark;
        std::optional<kit::Language> language;
    };
    const Case cases[] = {
        {"dark by flag", {ev(10, 1)}, true, std::nullopt},
        {"dark by x above one half", {ev(10, 0, 0, 0, 0.7f)}, true, std::nullopt},
        {"light at exactly one half", {ev(10, 0, 0, 0, 0.5f)}, false, std::nullopt},
        {"German", {ev(12, 5)}, std::nullopt, kit::Language::German},
        {"index 10 is English", {ev(12, 10)}, std::nullopt, kit::Language::English},
        {"index 0 is English", {ev(12, 0)}, std::nullopt, kit::Language::English},
        {"second language of a poll", {ev(12, 9), ev(12, 3)}, std::nullopt, kit::Language::Japanese},
        {"second dark flag of a poll", {ev(10, 1), ev(10, 0)}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and surface for each case, so nothing pending leaks from the case before.
        FakeHost host;
        FrameSurface surface(host.record());
        host.next_poll = c.poll;
        const RawInput input = surface.take_input();
        // Settings records are kept apart from input: they add no event to the frame.
        EXPECT_TRUE(input.frame.events.empty());
        EXPECT_EQ(surface.take_pending_dark(), c.dark);
        EXPECT_EQ(surface.take_pending_language(), c.language);
        // Taken once: the next iteration applies nothing again.
        EXPECT_EQ(surface.take_pending_dark(), std::nullopt);
        EXPECT_EQ(surface.take_pending_language(), std::nullopt);
    }
}

TEST(EditorFrameSurface, EventsBecomeKitInputWithTheirModifiers) {
    FakeHost host;
    FrameSurface surface(host.record());
    // Fourteen records go in and nine events come out. The five that yield none are the button
    // with value 3, key code 36, the surrogate 0xD800, 0x110000 (above the last Unicode code
    // point, 0x10FFFF) and the unknown kind 99.
    host.next_poll = {
        ev(1, 0, 0, 0, 10.5f, 20.0f),
        ev(2, 1, 1 | 4, 0, 11.0f, 21.0f),  // shift, alt
        ev(3, 1, 0, 0, 11.0f, 21.0f),
        ev(2, 3, 0, 0, 1.0f, 1.0f),         // no fourth button
        ev(5, 0, 2, 0, 0.0f, -2.0f),        // ctrl
        ev(6, 0, 2 | 8, 31),                // ctrl, command: C
        ev(7, 0, 0, 8),
        ev(6, 0, 1, 36),                    // no such key; shift still applies
        ev(8, 0, 0, 0xE9),
        ev(8, 0, 0, 0x1F600),
        ev(8, 0, 0, 0xD800),
        ev(8, 0, 0, 0x110000),
        ev(4),
        ev(99, 0, 1),
    };
    const RawInput input = surface.take_input();
    EXPECT_EQ(host.capacity_seen, frame_surface_poll_capacity);
    // The initialisers are positional: alt is the first member and shift the third, as the lone
    // `shift` value further down shows.
    const kit::Modifiers shift_alt{true, false, true, false};
    const kit::Modifiers ctrl_command{false, true, false, true};
    // Text arrives as a code point and leaves as UTF-8: 0xE9 becomes the two bytes C3 A9, and
    // 0x1F600 the four bytes F0 9F 98 80. Wheel lines are multiplied by points_per_wheel_line,
    // keeping their sign.
    const std::vector<kit::InputEvent> expected = {
        kit::PointerMoved{{10.5f, 20.0f}},
        kit::PointerButtonEvent{{11.0f, 21.0f}, kit::PointerButton::Secondary, true, shift_alt},
        kit::PointerButtonEvent{{11.0f, 21.0f}, kit::PointerButton::Secondary, false, {}},
        kit::ScrollEvent{{0.0f, -2.0f * points_per_wheel_line}},
        kit::KeyEvent{kit::Key::C, true, false, ctrl_command},
        kit::KeyEvent{kit::Key::Enter, false, false, {}},
        kit::TextEvent{"\xC3\xA9"},
        kit::TextEvent{"\xF0\x9F\x98\x80"},
        kit::PointerGone{},
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(input.frame.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The variant's index is compared first; if it differs, the std::get below throws and ends
        // the test. PointerGone has no branch of its own because its type is all there is to
        // compare.
        EXPECT_EQ(input.frame.events[i].index(), expected[i].index());
        if (const auto* b = std::get_if<kit::PointerButtonEvent>(&expected[i])) {
            const auto& got = std::get<kit::PointerButtonEvent>(input.frame.events[i]);
            EXPECT_EQ(got.position, b->position);
            EXPECT_EQ(got.button, b->button);
            EXPECT_EQ(got.pressed, b->pressed);
            EXPECT_EQ(got.modifiers, b->modifiers);
        } else if (const auto* k = std::get_if<kit::KeyEvent>(&expected[i])) {
            const auto& got = std::get<kit::KeyEvent>(input.frame.events[i]);
            EXPECT_EQ(got.key, k->key);
            EXPECT_EQ(got.pressed, k->pressed);
            EXPECT_FALSE(got.repeat);
            EXPECT_EQ(got.modifiers, k->modifiers);
        } else if (const auto* t = std::get_if<kit::TextEvent>(&expected[i])) {
            EXPECT_EQ(std::get<kit::TextEvent>(input.frame.events[i]).text, t->text);
        } else if (const auto* s = std::get_if<kit::ScrollEvent>(&expected[i])) {
            EXPECT_EQ(std::get<kit::ScrollEvent>(input.frame.events[i]).delta, s->delta);
        } else if (const auto* m = std::get_if<kit::PointerMoved>(&expected[i])) {
            EXPECT_EQ(std::get<kit::PointerMoved>(input.frame.events[i]).position, m->position);
        }
    }
    // The last record's bits are the modifiers of the frame and of the next poll.
    const kit::Modifiers shift{false, false, true, false};
    // Kind 99 came last and gave no event, yet its mods of 1 replace the 0 of the record before
    // it.
    EXPECT_EQ(input.modifiers, shift);
    EXPECT_EQ(surface.modifiers(), shift);
    host.next_poll = {};
    EXPECT_EQ(surface.take_input().modifiers, shift);
}

TEST(EditorFrameSurface, UnknownKeyCodeStillSetsItsModifiers) {
    FakeHost host;
    FrameSurface surface(host.record());
    // Alone in its poll, so the ctrl bit can come from no other record.
    host.next_poll = {ev(6, 0, 2, 36)};
    const RawInput input = surface.take_input();
    EXPECT_TRUE(input.frame.events.empty());
    EXPECT_TRUE(input.modifiers.ctrl);
}

TEST(EditorFrameSurface, NonFinitePointerAndWheelValuesAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The kinds whose x and y are used as a position or a wheel distance; each is tried with four
    // bad pairs, sixteen polls in all.
    for (const std::uint32_t kind : {1u, 2u, 3u, 5u}) {
        for (const auto& [x, y] : {std::pair{nan, 1.0f}, std::pair{1.0f, nan}, std::pair{inf, 1.0f},
                                   std::pair{1.0f, -inf}}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " x " << x << " y " << y);
            FakeHost host;
            FrameSurface surface(host.record());
            // The finite move behind the bad record shows that only that record is skipped and the
            // rest of the poll is still read.
            host.next_poll = {ev(kind, 0, 4, 0, x, y), ev(1, 0, 4, 0, 3.0f, 4.0f)};
            const RawInput input = surface.take_input();
            ASSERT_EQ(input.frame.events.size(), 1u);  // only the finite move after it
            EXPECT_TRUE(std::holds_alternative<kit::PointerMoved>(input.frame.events[0]));
            EXPECT_TRUE(input.modifiers.alt);
        }
    }
    // A finite wheel value too large to turn into points is dropped the same way.
    FakeHost host;
    FrameSurface surface(host.record());
    // 3.0e38 still fits a float, whose largest value is about 3.4e38; it is the multiplication by
    // points_per_wheel_line that overflows. The shift bit is taken all the same.
    host.next_poll = {ev(5, 0, 1, 0, 0.0f, 3.0e38f)};
    const RawInput input = surface.take_input();
    EXPECT_TRUE(input.frame.events.empty());
    EXPECT_TRUE(input.modifiers.shift);
}

TEST(EditorFrameSurface, ReadsAtMostSixtyFourRecords) {
    FakeHost host;
    FrameSurface surface(host.record());
    for (int i = 0; i < 64; ++i) host.next_poll.push_back(ev(8, 0, 0, 'a'));
    // The host claims 70 records although only 64 were queued. The surface has to limit the count
    // itself, or it would read beyond what was written.
    host.reported = 70;
    EXPECT_EQ(surface.take_input().frame.events.size(), 64u);
}

TEST(EditorFrameSurface, CursorCodesOfThePointerShapes) {
    using kit::CursorIcon;
    struct Case {
        CursorIcon icon;
        std::uint32_t code;
    };
    // Shapes without a code of their own fall back to 0, the same code as Default.
    for (const Case& c : {Case{CursorIcon::Default, 0}, Case{CursorIcon::Hand, 1}, Case{CursorIcon::Text, 2},
                          Case{CursorIcon::ResizeVertical, 3}, Case{CursorIcon::ResizeHorizontal, 4},
                          Case{CursorIcon::Move, 0}, Case{CursorIcon::ResizeNeSw, 0}, Case{CursorIcon::ResizeNwSe, 0},
                          Case{CursorIcon::NotAllowed, 0}, Case{CursorIcon::Hidden, 0}}) {
        EXPECT_EQ(surface_cursor_code(c.icon), c.code) << static_cast<int>(c.icon);
    }
}

TEST(EditorFrameSurface, PresentsOnlyWholeFramesAndSendsTheCursorOnChange) {
    FakeHost host;
    FrameSurface surface(host.record());
    // Six pixels are exactly one frame of 3 by 2.
    const std::vector<std::uint32_t> pixels(6, 0xFF000000u);
    surface.present(pixels, 3, 2);
    // Five pixels cannot fill 3 by 2, so this call must not reach the host: a callback given only
    // a width and height would read past the end.
    surface.present(std::span(pixels).first(5), 3, 2);
    EXPECT_EQ(host.frames, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}}));

    using kit::CursorIcon;
    surface.update_cursor(CursorIcon::Default);  // the first frame always names one
    surface.update_cursor(CursorIcon::Default);
    surface.update_cursor(CursorIcon::Text);
    surface.update_cursor(CursorIcon::Text);
    surface.update_cursor(CursorIcon::NotAllowed);  // no code of its own: the arrow
    surface.update_cursor(CursorIcon::Move);
    // Six updates send three codes. The comparison is between codes, not icons: Move follows
    // NotAllowed as a different icon, but both map to 0, so nothing is sent again.
    EXPECT_EQ(host.cursors, (std::vector<std::uint32_t>{0, 2, 0}));

    // The time is passed to the host unchanged.
    surface.wait(16);
    EXPECT_EQ(host.waits, std::vector<std::uint32_t>{16});
}

}  // namespace
}  // namespace tv::editor
