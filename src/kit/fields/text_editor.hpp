#pragma once

// The single-line text editor that the kit's fields put inside their own frames: Dear
// ImGui's input text on the caller's std::string, driven by the kit's keyboard focus.

#include "kit/fonts/font_types.hpp"
#include "kit/ids.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

class Ui;
class Context;

struct TextEditor {
    Id id = Id::from_hash(1);
    Rect rect;  // the text area; the editor draws no frame of its own
    FontId font;
    float vertical_margin = 2.0f;
    std::string_view hint;
    Color hint_color;
    Color text_color;
    bool password = false;
    bool interactive = true;

    // Edits `text` in place. `changed` is set in the frame the user changed the text.
    // The editor holds the kit's keyboard focus while Dear ImGui edits it.
    Response show(Ui& ui, std::string& text) const;
};

// Empties `text` as an edit the editor can undo: the old text and cursor become an undo
// step of the editor's history (a repeated clear adds none; redo is dropped) and the
// cursor goes to the start.
void clear_editor_text(Context& context, Id editor, std::string& text);

namespace detail {
struct EditorRecord {
    Id id;
    Rect rect;
    FontId font;
    bool password = false;
    bool interactive = true;
};
// When set (by tests), every editor shown on this thread is appended.
inline thread_local std::vector<EditorRecord>* editor_log = nullptr;

// Code points Dear ImGui's 16-bit characters cannot hold (beyond U+FFFF) or that the
// encoding itself uses (the private use area) travel through the editor as stand-ins
// from the private use area; the table maps them back.
struct UnicodeSlots {
    std::vector<char32_t> originals;  // stand-in U+E000 + i stands for originals[i]
    std::string encode(std::string_view utf8);
    std::string decode(std::string_view utf8) const;
};
bool has_stand_in(std::string_view utf8);
}  // namespace detail

}  // namespace tv::kit
