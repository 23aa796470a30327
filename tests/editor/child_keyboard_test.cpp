/*
 * Checks how X key events for an embedded child window turn into kit key events, text and edit
 * commands. Two table tests call the conversion functions directly; the rest share a fixture that
 * embeds a child in a host window on the Xvfb display, gives it the X focus and types with
 * xdotool. What the child read comes back as a RawInput, from which small helpers pick the presses
 * and texts a test compares. Key state and key mapping belong to the server and outlast a test, so
 * whatever is held down or remapped has to be put back. Where the server won't produce a sequence,
 * synthetic events go straight to handle_event.
 */
#include "editor/child_keyboard.hpp"
#include "editor/child_window.hpp"
#include "editor/xkb_library.hpp"

#include "x_embedder.hpp"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tv::editor {
namespace {

using test::Embedder;
using test::events_of;
using test::run;

// Variants fold onto one key: the keypad's Prior gives PageUp, ISO_Left_Tab gives Tab, and q and Q
// both give Q. F13, the exclamation mark, é and Shift expect nullopt.
TEST(EditorKeyboardTables, KeysymsBecomeKitKeys) {
    struct Case {
        std::uint32_t keysym;
        std::uint32_t codepoint;
        std::optional<kit::Key> key;
    };
    const Case cases[] = {
        {XKB_KEY_BackSpace, 0, kit::Key::Backspace}, {XKB_KEY_ISO_Left_Tab, 0, kit::Key::Tab},
        {XKB_KEY_KP_Enter, 0, kit::Key::Enter},      {XKB_KEY_KP_Prior, 0, kit::Key::PageUp},
        {XKB_KEY_Next, 0, kit::Key::PageDown},        {XKB_KEY_KP_Delete, 0, kit::Key::Delete},
        {XKB_KEY_F1, 0, kit::Key::F1},                {XKB_KEY_F12, 0, kit::Key::F12},
        {XKB_KEY_F13, 0, std::nullopt},               {XKB_KEY_q, 'q', kit::Key::Q},
        {XKB_KEY_Q, 'Q', kit::Key::Q},                {XKB_KEY_7, '7', kit::Key::Num7},
        {XKB_KEY_space, ' ', kit::Key::Space},        {XKB_KEY_slash, '/', kit::Key::Slash},
        {XKB_KEY_exclam, '!', std::nullopt},          {XKB_KEY_eacute, 0xE9, std::nullopt},
        {XKB_KEY_Shift_L, 0, std::nullopt},
    };
    // The keysym is printed in hex, the form the keysym header lists them in.
    for (const Case& c : cases) EXPECT_EQ(key_from_keysym(c.keysym, c.codepoint), c.key) << std::hex << c.keysym;
}

// One control character anywhere rejects the whole string, so "a\x01" fails although its first
// letter is fine. The check has to work on code points: U+0080 to U+009F arrive as C2 80 to C2 9F
// and fail, while the euro sign contains the byte 82 and passes.
TEST(EditorKeyboardTables, ControlCharactersDropTheWholeText) {
    struct Case {
        const char* text;
        bool printable;
    };
    const Case cases[] = {
        {"a", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xC2\xA0", true},  // NBSP is text
        {"\r", false}, {"\t", false}, {"\x1B", false}, {"\x7F", false}, {"a\x01", false},
        {"\xC2\x80", false}, {"x\xC2\x9F", false},
    };
    for (const Case& c : cases) EXPECT_EQ(text_is_printable(c.text), c.printable) << c.text;
}

// Owns the host and the child in it, with keyboard input on and the child focused by the time a
// test body starts.
class EditorChildKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::use_fixture_display()) << "the editor Xvfb fixture is not running";
        // Set before the child exists, so that anything reading the locale from the environment
        // finds a UTF-8 one; the dead key test expects é as the bytes C3 A9.
        setenv("LC_ALL", "C.UTF-8", 1);
        host_.emplace();
        auto w = xembed_attach(host_->window(), 400, 300);
        ASSERT_TRUE(w) << w.error().message;
        child_.emplace(std::move(w).value());
        ASSERT_TRUE(child_->set_keyboard_input(true));
        ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
        // xdotool types into whatever holds the X focus. Waiting until the child has reported the
        // focus keeps a test's first key from going elsewhere.
        host_->focus(child_->window());
        const RawInput focus = test::pump_until(*child_, 1.0f, [](const RawInput& in) { return in.focused == true; });
        ASSERT_EQ(focus.focused, true);
    }
    // Some tests end with keys still down, such as the focus loss test with a and b. The child
    // goes before the host because its window lies inside the host's.
    void TearDown() override {
        run("xdotool keyup a keyup b keyup shift keyup ctrl");
        child_.reset();
        host_.reset();
    }
    // Pumps until the wanted number of key presses and texts came, then once more for strays.
    RawInput keys(const std::string& xdotool_args, std::size_t presses, std::size_t texts) {
        EXPECT_TRUE(run("xdotool " + xdotool_args));
        RawInput in = test::pump_until(*child_, 1.0f, [&](const RawInput& got) {
            std::size_t p = 0;
            // Adds 1 for a press and 0 for a release, so releases don't count towards the wanted
            // number.
            for (const auto& k : events_of<kit::KeyEvent>(got)) p += k.pressed;
            return p >= presses && events_of<kit::TextEvent>(got).size() >= texts;
        });
        // Strays are appended, so a surplus key or text breaks the caller's counts. Appending also
        // leaves earlier events where they were, which keeps each command's after_events index
        // valid.
        if (auto more = test::pump_settled(*child_, 1.0f)) {
            for (auto& e : more->frame.events) in.frame.events.push_back(std::move(e));
        }
        return in;
    }

    std::optional<Embedder> host_;
    std::optional<ChildWindow> child_;
};

// Looks at the pressed flag alone, so repeats are included.
std::vector<kit::KeyEvent> presses_of(const RawInput& in) {
    std::vector<kit::KeyEvent> out;
    for (const auto& k : events_of<kit::KeyEvent>(in)) {
        if (k.pressed) out.push_back(k);
    }
    return out;
}

std::vector<std::string> texts_of(const RawInput& in) {
    std::vector<std::string> out;
    for (const auto& t : events_of<kit::TextEvent>(in)) out.push_back(t.text);
    return out;
}

// The modifier keys have no kit key, so "ctrl+c" counts as one press, of C. Ctrl and Alt suppress
// the text, "shift+1" gives text without a key, and ctrl+v is reported as a plain key press with
// no command.
TEST_F(EditorChildKeys, KeysTextAndEditCommands) {
    struct Case {
        const char* keys;
        std::vector<kit::Key> presses;
        std::vector<std::string> texts;
        std::optional<EditCommand> command;
        kit::Modifiers modifiers;
    };
    // The flags are positional: Alt sets the first, Ctrl the second and fourth, Shift the third.
    const kit::Modifiers shift{false, false, true, false};
    const kit::Modifiers ctrl{false, true, false, true};
    const Case cases[] = {
        {"a", {kit::Key::A}, {"a"}, std::nullopt, {}},
        {"shift+a", {kit::Key::A}, {"A"}, std::nullopt, shift},
        {"ctrl+a", {kit::Key::A}, {}, std::nullopt, ctrl},
        {"ctrl+c", {kit::Key::C}, {}, EditCommand::Copy, ctrl},
        {"ctrl+x", {kit::Key::X}, {}, EditCommand::Cut, ctrl},
        {"ctrl+v", {kit::Key::V}, {}, std::nullopt, ctrl},
        {"Return", {kit::Key::Enter}, {}, std::nullopt, {}},
        {"KP_Enter", {kit::Key::Enter}, {}, std::nullopt, {}},
        {"Tab", {kit::Key::Tab}, {}, std::nullopt, {}},
        {"F5", {kit::Key::F5}, {}, std::nullopt, {}},
        {"shift+1", {}, {"!"}, std::nullopt, shift},
        {"alt+b", {kit::Key::B}, {}, std::nullopt, kit::Modifiers{true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const RawInput in = keys(std::string("key ") + c.keys, c.presses.size(), c.texts.size());
        const auto presses = presses_of(in);
        ASSERT_EQ(presses.size(), c.presses.size());
        for (std::size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].key, c.presses[i]);
            EXPECT_FALSE(presses[i].repeat);
            EXPECT_EQ(presses[i].modifiers, c.modifiers);
        }
        EXPECT_EQ(texts_of(in), c.texts);
        if (c.command) {
            ASSERT_EQ(in.commands.size(), 1u);
            EXPECT_EQ(in.commands[0].command, *c.command);
            // Right after the key that made it.
            ASSERT_GE(in.commands[0].after_events, 1u);
            // after_events counts the events before the command, so the one that made it sits at
            // that count minus one. For ctrl+c the press of C is event 0 and the count is 1.
            const auto& before = std::get<kit::KeyEvent>(in.frame.events[in.commands[0].after_events - 1]);
            EXPECT_EQ(before.key, c.presses[0]);
            EXPECT_TRUE(before.pressed);
        } else {
            EXPECT_TRUE(in.commands.empty());
        }
        // Every press got its release.
        EXPECT_EQ(events_of<kit::KeyEvent>(in).size(), 2 * c.presses.size());
    }
}

TEST_F(EditorChildKeys, RepeatOnlyWithoutAReleaseBetween) {
    const RawInput pairs = keys("key a key a", 2, 2);
    const auto p = presses_of(pairs);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FALSE(p[0].repeat);
    EXPECT_FALSE(p[1].repeat);

    // The server drops a second XTEST press of a held key, so the held key's presses
    // are handed to the window as it would read them.
    xcb_key_press_event_t down{};
    down.response_type = XCB_KEY_PRESS;
    down.detail = 38;  // a
    down.event = child_->window();
    RawInput held;
    ASSERT_TRUE(child_->handle_event(test::synthetic(down).get(), 1.0f, held));
    ASSERT_TRUE(child_->handle_event(test::synthetic(down).get(), 1.0f, held));
    // XCB uses one struct for press and release, so a copy needs only its type changed.
    xcb_key_release_event_t up = down;
    up.response_type = XCB_KEY_RELEASE;
    ASSERT_TRUE(child_->handle_event(test::synthetic(up).get(), 1.0f, held));
    const auto all = events_of<kit::KeyEvent>(held);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].repeat);
    EXPECT_TRUE(all[1].repeat);
    EXPECT_FALSE(all[2].pressed);
    EXPECT_FALSE(all[2].repeat);
    // The repeat types its letter again, and the release adds no text.
    EXPECT_EQ(texts_of(held), (std::vector<std::string>{"a", "a"}));
}

TEST_F(EditorChildKeys, ReleaseReportsTheKeyOfThePressWithItsOwnModifiers) {
    // Shift goes up while a is still held, so the press and the release of one key see different
    // modifiers. The two events expected below are both a's, as Shift has no kit key.
    const RawInput in = keys("keydown shift keydown a keyup shift keyup a", 1, 1);
    const auto all = events_of<kit::KeyEvent>(in);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].key, kit::Key::A);
    EXPECT_FALSE(all[1].pressed);
    EXPECT_FALSE(all[1].modifiers.shift);
    // The pump asked the server after the keys: shift is up again.
    EXPECT_FALSE(in.modifiers.shift);
}

TEST_F(EditorChildKeys, FocusLossReleasesHeldKeysInKeycodeOrder) {
    // b (keycode 56) goes down before a (38); the releases come in keycode order.
    keys("keydown b keydown a", 2, 2);
    host_->focus(host_->window());
    const RawInput lost = test::pump_until(*child_, 1.0f, [](const RawInput& in) { return in.focused == false; });
    // The size stands for "not found" and makes the assertion below fail if no focus loss was
    // reported.
    std::size_t focus_at = lost.frame.events.size();
    for (std::size_t i = 0; i < lost.frame.events.size(); ++i) {
        const auto* f = std::get_if<kit::WindowFocusEvent>(&lost.frame.events[i]);
        if (f != nullptr && !f->focused) focus_at = i;
    }
    ASSERT_LT(focus_at, lost.frame.events.size());
    std::vector<kit::Key> released;
    // The made-up releases must follow the focus event and carry no modifiers.
    for (std::size_t i = focus_at + 1; i < lost.frame.events.size(); ++i) {
        if (const auto* k = std::get_if<kit::KeyEvent>(&lost.frame.events[i])) {
            EXPECT_FALSE(k->pressed);
            EXPECT_EQ(k->modifiers, kit::Modifiers{});
            released.push_back(k->key);
        }
    }
    EXPECT_EQ(released, (std::vector<kit::Key>{kit::Key::A, kit::Key::B}));
}

TEST_F(EditorChildKeys, DeadKeyAfterAMappingChangeComposesOnce) {
    keys("key a", 1, 1);  // the keymap is loaded now; the change below must reload it
    ASSERT_TRUE(run("xmodmap -e 'keycode 48 = dead_acute dead_acute'"));
    ASSERT_TRUE(test::pump_settled(*child_, 1.0f));
    const RawInput in = keys("key dead_acute key e", 1, 1);
    // Put back before the checks, because a failed ASSERT_EQ below would leave the test early with
    // keycode 48 still remapped.
    run("xmodmap -e 'keycode 48 = apostrophe quotedbl'");
    EXPECT_EQ(texts_of(in), std::vector<std::string>{"\xC3\xA9"});
    const auto p = presses_of(in);
    ASSERT_EQ(p.size(), 1u);  // the dead key has no kit key
    EXPECT_EQ(p[0].key, kit::Key::E);
}

TEST_F(EditorChildKeys, MissingLibrariesFailKeysButNotThePointer) {
    // The fixture has typed nothing, so the new names are in place before this child meets its
    // first key, which is when the failure is expected.
    set_xkb_library_names({"libxkbcommon-absent.so.0", "", "libxkbcommon-x11-absent.so.0", ""});
    // Both the press and the release fail the pump that meets them.
    auto fails_until_clean = [&] {
        int failures = 0;
        // The limit ends the loop even if the error never clears. How many pumps fail depends on
        // how press and release fall into them, so callers ask for at least one.
        for (int i = 0; i < 10; ++i) {
            auto r = test::pump_settled(*child_, 1.0f);
            if (r) break;
            EXPECT_EQ(r.error().kind, ChildWindowError::Kind::Message);
            EXPECT_EQ(r.error().message, "X11 keyboard keymap is unavailable");
            ++failures;
        }
        return failures;
    };
    ASSERT_TRUE(run("xdotool key a"));
    EXPECT_GE(fails_until_clean(), 1);

    ASSERT_TRUE(run("xdotool mousemove 30 30"));
    // The keyboard error must not stick: the next pump delivers the move as usual.
    auto pointer = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(events_of<kit::PointerMoved>(*pointer).size(), 1u);

    ASSERT_TRUE(run("xdotool key b"));
    EXPECT_GE(fails_until_clean(), 1);  // tried again, still missing

    // With default names the same child recovers on its next key. The names are not part of the
    // child, so this also restores them for later tests.
    set_xkb_library_names({});
    const RawInput back = keys("key c", 1, 1);
    ASSERT_EQ(presses_of(back).size(), 1u);
    EXPECT_EQ(presses_of(back)[0].key, kit::Key::C);
}

TEST_F(EditorChildKeys, KeyboardInputCanBeSwitchedOff) {
    ASSERT_TRUE(child_->set_keyboard_input(false));
    ASSERT_TRUE(run("xdotool key a"));
    auto none = test::pump_settled(*child_, 1.0f);
    ASSERT_TRUE(none);
    EXPECT_TRUE(events_of<kit::KeyEvent>(*none).empty());
    ASSERT_TRUE(child_->set_keyboard_input(true));
    // The a typed while input was off must not turn up late, so b is the whole text.
    const RawInput back = keys("key b", 1, 1);
    EXPECT_EQ(texts_of(back), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace tv::editor
