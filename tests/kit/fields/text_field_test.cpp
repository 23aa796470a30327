/*
 * Drives the kit's text field through frames without a window and checks what each one left
 * behind: painted icons, texts and colours, editor records, accessibility nodes and the caller's
 * string. The layout helpers are also checked directly on plain numbers. A field object is rebuilt
 * in each frame from a salt, so focus and the reveal state must be found again through its id.
 * Click positions come from the record of an earlier frame, which is why tests draw before they
 * click and often draw once more before they read the result.
 */
#include "../fields_fixture.hpp"

#include "kit/controls/interact.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/fonts/font_manager.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>

namespace tv::kit {
namespace {

using test::FieldFrame;
using test::click_at;
using test::press;

constexpr std::uint64_t salt = 0x5eed;
// These ids repeat the path the field uses: the root panel, the salt, then a child name. Focus
// requests and node lookups below go through them, so changing that path in the field makes those
// lookups miss.
const Id field_id = id_with_index(root_id("zelko-root-panel"), salt);
const Id editor_id = field_id.with("text");
const Id eye_id = field_id.with("eye");

// Keeps the text and settings between frames, since the field itself lives only for one call of
// the frame body.
struct SecretField : FieldFrame {
    std::string text = "hunter2";
    bool disabled = false;
    TextFieldValidation validation;
    void show(std::vector<InputEvent> events = {}) {
        step(std::move(events), [&](Ui& ui) {
            Ui region(ui, {});
            // The disabled state is set on an enclosing region and not on the field, so the field
            // has to inherit it.
            region.set_enabled(!disabled);
            TextField f(salt, text);
            f.secret = true;
            f.validation = validation;
            f.show(region);
        });
    }
    // The reference points into a log that the next step clears, so read it before drawing again.
    // With no editor recorded, at() throws.
    const detail::EditorRecord& editor() const { return editors.at(0); }
    // Press and release go into separate frames, and a third frame without input paints the
    // outcome of the click.
    void click_eye() {
        // Copied by value, because the show calls below clear the record it comes from.
        const Rect r = editor().rect;
        // Adding the 26 points reserved for the button gives the field's right edge, and the
        // target lies 14 points inside it. For a field from 0 to 260 the editor ends at 234 and
        // the click lands at 246.
        const Vec2 eye{r.max.x + 26.0f - 14.0f, r.center().y};
        show({PointerMoved{eye}, click_at(eye, true)});
        show({click_at(eye, false)});
        show();
    }
};

TEST(KitTextField, TheEditorIsDescribedAsATextInputAndAHiddenSecretIsMasked) {
    SecretField f;
    f.show();
    f.show();
    ASSERT_TRUE(f.node(editor_id));
    EXPECT_EQ(f.node(editor_id)->role, WidgetKind::TextInput);
    // One bullet stands for each of the seven characters, so the accessibility tree does not carry
    // the hidden text.
    EXPECT_EQ(f.node(editor_id)->text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    f.click_eye();
    ASSERT_TRUE(f.node(editor_id));
    EXPECT_EQ(f.node(editor_id)->text, "hunter2");
}

TEST(KitTextField, SecretRevealsOnClickAndStaysRevealed) {
    SecretField f;
    f.show();
    f.show();
    EXPECT_TRUE(f.editor().password);
    EXPECT_TRUE(f.icon_painted(icons::eye));
    ASSERT_TRUE(f.node(eye_id));
    EXPECT_EQ(f.node(eye_id)->label, "Show secret");

    f.click_eye();
    EXPECT_FALSE(f.editor().password);
    EXPECT_TRUE(f.icon_painted(icons::eye_struck_through));
    EXPECT_EQ(f.node(eye_id)->label, "Hide secret");
    // Each of these frames makes a new field object, so the revealed state must be held outside
    // it.
    for (int i = 0; i < 3; ++i) f.show();
    EXPECT_FALSE(f.editor().password) << "the reveal state is kept across frames";
    // Revealing changes only how the text is shown; the caller's string stays as it was.
    EXPECT_EQ(f.text, "hunter2");
}

TEST(KitTextField, DisabledSecretDoesNotToggle) {
    SecretField f;
    f.disabled = true;
    f.show();
    f.click_eye();
    EXPECT_TRUE(f.editor().password);
    // The editor is still recorded while disabled, which is what lets click_eye find its position.
    EXPECT_FALSE(f.editor().interactive);
    EXPECT_TRUE(f.icon_painted(icons::eye));
}

TEST(KitTextField, ValidSecretReservesNoCheckMark) {
    SecretField f;
    f.validation.kind = TextFieldValidation::Kind::Valid;
    f.show();
    EXPECT_FALSE(f.icon_painted(icons::check_mark));
    // Both calls describe a valid field 260 wide. The secret one gives up 26 points for its button
    // and ends at 234; the plain one gives up 20 for the check mark and ends at 240.
    const TextArea secret = text_field_text_area(0, 260, -1, -1, true, true, false, 10);
    const TextArea plain = text_field_text_area(0, 260, -1, -1, false, true, false, 10);
    EXPECT_FLOAT_EQ(secret.right, 260 - 26) << "only the reveal button is reserved";
    EXPECT_FLOAT_EQ(plain.right, 260 - 20);
}

// A prefix or suffix of -1 means there is none. The inset of 10 applies only on a side where
// nothing is reserved: the third row ends at 260 - 48 - 20 = 192 without it. In the last row the
// prefix of 400 leaves no room, so the area becomes the final 24 points, 236 to 260, and the
// reveal button's reserve gives way.
TEST(KitTextField, TextAreaArithmetic) {
    struct Case {
        float prefix, suffix;
        bool secret, valid, icon;
        float left, right;
    } cases[] = {
        {30, -1, false, false, true, 59, 250},    // icon 26 + prefix 30 + 3
        {-1, -1, false, false, false, 10, 250},   // the inset on both sides
        {-1, 40, false, true, false, 10, 192},    // suffix 40 + 8 and the check mark 20
        {400, -1, true, false, false, 236, 260},  // too narrow: 24 points of text at least
    };
    for (const Case& c : cases) {
        const TextArea a = text_field_text_area(0, 260, c.prefix, c.suffix, c.secret, c.valid, c.icon, 10);
        EXPECT_FLOAT_EQ(a.left, c.left) << c.prefix;
        EXPECT_FLOAT_EQ(a.right, c.right) << c.prefix;
    }
}

TEST(KitTextField, WidthRule) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A finite available width caps the request: 260 into 40 gives 40, and into 20 gives the floor
    // of 24, not the 64 passed in. A NaN request takes the whole 300. With infinite room a request
    // of 10 is raised to 64, and an infinite request falls back to 240.
    struct Case {
        float available, requested, expected;
    } cases[] = {
        {300, 260, 260}, {40, 260, 40}, {20, 260, 24}, {300, nan, 300}, {inf, 100, 100}, {inf, 10, 64}, {inf, inf, 240},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(field_width_in(c.available, c.requested, 64), c.expected) << c.available;

    FieldFrame f;
    std::string text;
    f.step({}, [&](Ui& ui) { TextField(salt, text).show(ui); });
    f.step({}, [&](Ui& ui) { TextField(salt, text).show(ui); });
    EXPECT_FLOAT_EQ(f.editors.at(0).rect.min.x, 10.0f);
    EXPECT_FLOAT_EQ(f.editors.at(0).rect.max.x, 250.0f) << "260 wide in 800 points";
}

TEST(KitTextField, MonospaceEditsHalfAPointSmaller) {
    FieldFrame f;
    std::string text = "0x1F";
    f.step({}, [&](Ui& ui) {
        TextField field(salt, text);
        field.monospace = true;
        field.size = ControlSize::Medium;
        field.show(ui);
    });
    // Asserted, not just expected, because the lines below index the first record.
    ASSERT_EQ(f.editors.size(), 1u);
    EXPECT_FLOAT_EQ(f.editors[0].font.size, 12.5f);
    EXPECT_EQ(f.editors[0].font.family, family_monospace);
}

TEST(KitTextField, FocusHaloFadesFrom32To38) {
    FieldFrame f;
    std::string text;
    // Frames here are 0.07 s apart. The clock moves after a frame is drawn, so the first focused
    // frame is the start of the fade and the next two fall at 0.07 and 0.14 s.
    auto show = [&] { f.step({}, [&](Ui& ui) { TextField(salt, text).show(ui); }, 0.07); };
    show();
    EXPECT_FALSE(test::has_color(f.drawn, with_alpha(f.theme.border, 32)));
    f.kit.context().request_focus(editor_id);
    show();
    // The fade starts from the border colour at alpha 32, although the unfocused field painted no
    // halo at all.
    EXPECT_TRUE(test::has_color(f.drawn, with_alpha(f.theme.border, 32)));
    show();
    show();
    EXPECT_TRUE(test::has_color(f.drawn, with_alpha(f.theme.border, 38))) << "after 0.14 s";
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.accent)) << "the border has faded to the accent";
}

TEST(KitTextField, ValidationStates) {
    struct Case {
        TextFieldValidation::Kind kind;
        std::string message;
        KitIcon line_icon;
        // Tells whether a message line is expected. With an empty message neither icon nor text
        // appears, but the halo is still tinted.
        bool line;
    } cases[] = {
        {TextFieldValidation::Kind::Warning, "Name in use", icons::warning, true},
        {TextFieldValidation::Kind::Error, "Name required", icons::error, true},
        {TextFieldValidation::Kind::Warning, "", icons::warning, false},
    };
    for (const Case& c : cases) {
        FieldFrame f;
        std::string text = "Clean";
        f.step({}, [&](Ui& ui) {
            TextField field(salt, text);
            field.validation = {c.kind, c.message};
            field.show(ui);
        });
        const Color tone = c.kind == TextFieldValidation::Kind::Warning ? f.theme.warning : f.theme.danger;
        EXPECT_EQ(f.icon_painted(c.line_icon), c.line) << c.message;
        EXPECT_TRUE(test::has_color(f.drawn, with_alpha(tone, 17))) << "unfocused halo";
        if (c.line) {
            // An assertion, since the next line dereferences the optional.
            ASSERT_TRUE(f.text_painted(c.message));
            EXPECT_EQ(f.text_painted(c.message)->color, tone);
        }
    }
}

// Typing, pasting and undo go through Dear ImGui's editor; the text is the caller's string.
struct EditedField : FieldFrame {
    std::string text;
    // Holds the result of the latest frame only.
    Response response;
    void show(std::vector<InputEvent> events = {}) {
        step(std::move(events), [&](Ui& ui) { response = TextField(salt, text).show(ui); });
    }
    void paste(const std::string& clip) {
        // Dear ImGui's clipboard calls act on the current context, so the kit's own must be made
        // current first.
        ImGui::SetCurrentContext(kit.context().imgui_context());
        ImGui::SetClipboardText(clip.c_str());
        show({press(Key::V, test::ctrl())});
        // V is released in a frame of its own, so that the next paste starts with a fresh key
        // press.
        show({test::release(Key::V, test::ctrl())});
    }
};

TEST(KitTextField, LongPastesAndAnyScriptSurviveByteForByte) {
    // Mixes characters of two, three and four UTF-8 bytes, so cutting by byte or narrowing to 16
    // bits would show up.
    const std::string mixed = "アンプ 音色 🎸 Крутой 🔥 𝄞 \xEE\x80\x81 caf\xC3\xA9";
    std::string long_text;
    // The repeating alphabet makes a dropped or shifted piece visible in the comparison, even
    // where the length is right.
    for (int i = 0; i < 10000; ++i) long_text += static_cast<char>('a' + i % 26);

    EditedField f;
    f.show();
    f.kit.context().request_focus(editor_id);
    f.show();
    f.paste(long_text);
    EXPECT_EQ(f.text.size(), 10000u);
    EXPECT_EQ(f.text, long_text);

    f.text.clear();
    // Drawn once after the clear, so the focused editor takes up the emptied string before new
    // text arrives.
    f.show();
    f.paste(mixed);
    EXPECT_EQ(f.text, mixed) << "pasted";

    f.text.clear();
    f.show();
    // Typed text and a composition commit share one frame and must land in the order given.
    f.show({TextEvent{"音🎸"}, TextEvent{"x"}, CompositionEvent{CompositionEvent::Kind::Commit, "😀"}});
    EXPECT_TRUE(f.response.changed);
    EXPECT_EQ(f.text, "音🎸x😀") << "typed";
    // The last character takes four bytes, so the string goes from 12 bytes to 8 in one step.
    f.show({press(Key::Backspace)});
    EXPECT_EQ(f.text, "音🎸x") << "one character is removed, never part of one";
    f.show({TextEvent{"é"}});
    EXPECT_EQ(f.text, "音🎸xé");
}

TEST(KitTextField, ClickFocusesTheEditorAndEscapeLeavesItsText) {
    EditedField f;
    f.text = "Crunch";
    f.show();
    // The centre lies to the right of the short text, so the click puts the caret at its end and
    // the typed letter is appended.
    const Vec2 at = f.editors.at(0).rect.center();
    f.show({PointerMoved{at}, click_at(at, true)});
    f.show({click_at(at, false)});
    EXPECT_TRUE(f.kit.context().has_focus(editor_id));
    f.show({TextEvent{"y"}});
    EXPECT_EQ(f.text, "Crunchy");
    f.show({press(Key::Escape)});
    f.show();
    EXPECT_FALSE(f.kit.context().has_focus(editor_id));
    EXPECT_EQ(f.text, "Crunchy") << "Escape does not revert the edit";
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitTextField, MessageLineStartsUnderItsField) {
    test::FieldFrame f;
    std::string a = "x";
    std::string b = "y";
    f.step({}, [&](Ui& ui) {
        for (int i = 0; i < 2; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(16.0f + 400.0f * static_cast<float>(i), 100.0f));
            // Salts 3 and 4 keep the ids of the two fields apart within one frame.
            TextField t(static_cast<std::uint64_t>(i + 3), i == 0 ? a : b);
            t.validation = {TextFieldValidation::Kind::Warning, "In use"};
            t.show(ui);
        }
    });
    std::vector<float> xs;
    // Texts are logged in paint order, so the first match belongs to the left field.
    for (const auto& t : f.painted.texts)
        if (t.text == "In use") xs.push_back(t.at.x);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_FLOAT_EQ(xs[0], 16.0f + 14.0f + 5.0f) << "after the 14-point icon cell and 5 points";
    EXPECT_FLOAT_EQ(xs[1], 416.0f + 14.0f + 5.0f);
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitTextField, CjkHintAndTextGetTheirGlyphsBaked) {
    if (cjk_font_bytes().empty()) GTEST_SKIP() << "no CJK font installed";
    test::FieldFrame f;
    std::string text = "\u94A2\u7434";  // typed text the atlas has not met yet
    const std::string hint = "\u641C\u7D22\u5409\u4ED6\u97F3\u8272";
    for (int i = 0; i < 3; ++i)  // characters met first are baked before the next frame
        f.step({}, [&](Ui& ui) {
            TextField field(0x5eed, text);
            field.hint = hint;
            field.show(ui);
        });
    // Looks up the font the editor really used, so the check covers the atlas entry that drew the
    // text.
    ImFont* font = f.kit.context().fonts().font(f.editors.back().font);
    ASSERT_NE(font, nullptr);
    // Two characters come from the hint and two from the typed text. The lookup without fallback
    // returns null for a missing glyph, where the usual one would hide it behind a substitute.
    for (const char32_t c : {U'\u5409', U'\u4ED6', U'\u94A2', U'\u7434'})
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace tv::kit
