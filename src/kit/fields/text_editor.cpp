#include "kit/fields/text_editor.hpp"

#include "common/utf8.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>

namespace tv::kit {

namespace detail {

namespace {

constexpr char32_t slot_first = 0xE000;
constexpr char32_t slot_last = 0xF8FF;

}  // namespace

bool has_stand_in(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp >= slot_first && cp <= slot_last) return true;
    }
    return false;
}

std::string UnicodeSlots::encode(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp <= 0xFFFF && (cp < slot_first || cp > slot_last)) {
            append_utf8(out, cp);
            continue;
        }
        auto it = std::find(originals.begin(), originals.end(), cp);
        if (it == originals.end()) {
            if (originals.size() > slot_last - slot_first) {
                append_utf8(out, replacement_character);
                continue;
            }
            originals.push_back(cp);
            it = originals.end() - 1;
        }
        append_utf8(out, slot_first + static_cast<char32_t>(it - originals.begin()));
    }
    return out;
}

std::string UnicodeSlots::decode(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        // No check against the end of the private use area is needed, since encode keeps the table
        // within 6400 entries. A private use character with no entry passes through unchanged.
        if (cp >= slot_first && cp - slot_first < originals.size()) append_utf8(out, originals[cp - slot_first]);
        else append_utf8(out, cp);
    }
    return out;
}

}  // namespace detail

namespace {

// What the editor keeps between frames: the stand-in table and the text as Dear ImGui
// edits it, with the caller's text it was made from.
struct EditorSession {
    detail::UnicodeSlots slots;
    // The string handed to Dear ImGui, in which characters above U+FFFF are already replaced.
    std::string encoded;
    // The caller's text that `encoded` was made from; a mismatch shows that the caller changed it
    // between frames.
    std::string decoded;
};

// Loads the stored session, or starts an empty one, and encodes again if the caller's text differs
// from the last one seen. The result is a copy: changes last only if the caller writes it back
// with write_temp.
EditorSession read_session(Context& ctx, Id id, const std::string& text) {
    EditorSession s = ctx.read_temp<EditorSession>(id.with("editor-session")).value_or(EditorSession{});
    if (s.decoded != text) {
        s.encoded = s.slots.encode(text);
        s.decoded = text;
    }
    return s;
}

// Must yield the id that the input computes for itself, so the label and the seed have to match
// the "##edit" call and the PushOverrideID in TextEditor::show.
ImGuiID item_id(Id editor) { return ImHashStr("##edit", 0, imgui_id(editor)); }

// Whether the shared input state belongs to this item and holds exactly this text. If so, its
// cursor, selection and undo history can be kept. The length test comes first, since the
// conversion reads CurLenW characters from TextW.
bool state_holds(const ImGuiInputTextState& s, ImGuiID item, const std::string& encoded) {
    if (s.ID != item || s.CurLenW < 0 || s.CurLenW >= s.TextW.Size) return false;
    // A 16-bit character takes at most three bytes in UTF-8; the extra byte is for the terminator.
    // Four characters therefore get 13 bytes.
    std::string text(static_cast<std::size_t>(s.CurLenW) * 3 + 1, '\0');
    const int n = ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), s.TextW.Data, s.TextW.Data + s.CurLenW);
    text.resize(static_cast<std::size_t>(n));
    return text == encoded;
}

// Dear ImGui's edit state for the item, as its own activation would make it.
void fresh_state(ImGuiInputTextState& s, ImGuiID item, const std::string& encoded) {
    const int capacity = static_cast<int>(encoded.capacity()) + 1;
    s.ID = item;
    // Sized in characters from a byte count, which is enough because a UTF-8 sequence never yields
    // more 16-bit characters than it has bytes.
    s.TextW.resize(std::max(capacity, static_cast<int>(encoded.size()) + 1) + 1);
    s.TextA.resize(0);
    s.TextAIsValid = false;
    s.InitialTextA.resize(static_cast<int>(encoded.size()) + 1);
    std::memcpy(s.InitialTextA.Data, encoded.c_str(), encoded.size() + 1);
    const char* end = nullptr;
    s.CurLenW = ImTextStrFromUtf8(s.TextW.Data, s.TextW.Size, encoded.c_str(), nullptr, &end);
    s.CurLenA = static_cast<int>(end - encoded.c_str());
    s.BufCapacityA = capacity;
    s.ScrollX = 0.0f;
    // Zeroing also sets the undo position to 0, so the history of whatever was edited before is
    // dropped.
    std::memset(&s.Stb, 0, sizeof(s.Stb));
    s.Stb.single_line = 1;
    s.Stb.initialized = 1;
    // Redo records fill the store from its end downwards, so an empty redo list is marked by the
    // full count, not by zero.
    s.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    s.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    // The cursor starts after the last character with nothing selected.
    s.Stb.cursor = s.Stb.select_start = s.Stb.select_end = s.CurLenW;
    s.CursorAnimReset();
    s.CursorFollow = true;
    s.Edited = false;
}

// Makes the item Dear ImGui's active editor in this frame (its own activation would wait a frame).
void activate(ImGuiID item, const std::string& encoded, ImGuiInputTextFlags flags) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& s = g.InputTextState;
    // Coming back to a field whose text is still in the shared state keeps its cursor and undo
    // history; a new state is built just when another item or another text is there.
    if (!state_holds(s, item, encoded)) fresh_state(s, item, encoded);
    s.Flags = flags;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetActiveID(item, window);
    ImGui::SetFocusID(item, window);
}

// The clipboard as the editor sees it: stand-ins in, originals out.
thread_local detail::UnicodeSlots* clipboard_slots = nullptr;
// The application's own clipboard functions, held while the two wrappers below are installed.
// TextEditor::show sets them before the input runs.
thread_local const char* (*original_get)(void*) = nullptr;
thread_local void (*original_set)(void*, const char*) = nullptr;
thread_local std::string clipboard_encoded;

// The returned pointer refers to clipboard_encoded, so it stays valid until the next paste on this
// thread replaces that string.
const char* get_encoded_clipboard(void* user) {
    const char* text = original_get != nullptr ? original_get(user) : nullptr;
    if (text == nullptr || clipboard_slots == nullptr) return text;
    clipboard_encoded = clipboard_slots->encode(text);
    return clipboard_encoded.c_str();
}

void set_decoded_clipboard(void* user, const char* text) {
    if (original_set == nullptr) return;
    if (text == nullptr || clipboard_slots == nullptr) return original_set(user, text);
    const std::string decoded = clipboard_slots->decode(text);
    original_set(user, decoded.c_str());
}

// Typed text with stand-ins, inserted at the cursor over the selection.
thread_local std::string pending_insert;
// Tells show that the callback changed the text in this frame; show clears it after reading.
thread_local bool inserted_now = false;

// Edit callback that puts the pending text in place of the selection. Offsets are bytes of the
// encoded text, and the selection may run backwards: with start 5 and end 2, it deletes 3 bytes
// from offset 2 and inserts there.
int insert_pending(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackAlways || pending_insert.empty()) return 0;
    if (data->SelectionStart != data->SelectionEnd) {
        const int from = std::min(data->SelectionStart, data->SelectionEnd);
        data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
        data->CursorPos = from;
    }
    data->InsertChars(data->CursorPos, pending_insert.data(), pending_insert.data() + pending_insert.size());
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    // Emptied at once so that a further call of the callback cannot insert the same text twice.
    pending_insert.clear();
    inserted_now = true;
    return 0;
}

// Saves and restores the parts of the window's layout that an item moves (only those: the
// whole layout state holds vectors, and copying it allocates).
struct LayoutBackup {
    ImVec2 cursor_pos;
    ImVec2 cursor_pos_prev_line;
    ImVec2 cursor_max_pos;
    ImVec2 curr_line_size;
    ImVec2 prev_line_size;
    float curr_line_text_base_offset;
    float prev_line_text_base_offset;
    ImGuiLastItemData last;
    // Taken before the editor moves the window's cursor, so that the text can be drawn inside a
    // frame which the caller has already laid out.
    explicit LayoutBackup(ImGuiWindow* w)
        : cursor_pos(w->DC.CursorPos),
          cursor_pos_prev_line(w->DC.CursorPosPrevLine),
          cursor_max_pos(w->DC.CursorMaxPos),
          curr_line_size(w->DC.CurrLineSize),
          prev_line_size(w->DC.PrevLineSize),
          curr_line_text_base_offset(w->DC.CurrLineTextBaseOffset),
          prev_line_text_base_offset(w->DC.PrevLineTextBaseOffset),
          last(GImGui->LastItemData) {}
    // Puts back the layout alone. `last` is left to the caller, because show restores it later,
    // after the frame's focus work.
    void restore(ImGuiWindow* w) const {
        w->DC.CursorPos = cursor_pos;
        w->DC.CursorPosPrevLine = cursor_pos_prev_line;
        w->DC.CursorMaxPos = cursor_max_pos;
        w->DC.CurrLineSize = curr_line_size;
        w->DC.PrevLineSize = prev_line_size;
        w->DC.CurrLineTextBaseOffset = curr_line_text_base_offset;
        w->DC.PrevLineTextBaseOffset = prev_line_text_base_offset;
    }
};

}  // namespace

namespace {

// A hidden secret is described by one bullet per character, never by its text.
std::string masked_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips UTF-8 continuation bytes, whose top bits are 10, so a character counts once: "aé"
        // is three bytes and gives two bullets.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out += "\u2022";
    }
    return out;
}

}  // namespace

Response TextEditor::show(Ui& ui, std::string& text) const {
    Context& ctx = ui.context();
    const bool live = interactive && ui.enabled();
    if (detail::editor_log != nullptr) detail::editor_log->push_back({id, rect, font, password, live});
    EditorSession session = read_session(ctx, id, text);
    const ImGuiID item = item_id(id);
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = ImGui::GetIO();
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
    if (password) flags |= ImGuiInputTextFlags_Password;

    Response response;
    response.id = id;
    // Described like any other widget, while the access tree is on.
    std::optional<std::string> before;
    if (ctx.create_access_node(id)) before = text;
    // Registration is skipped when the editor is not live, so a disabled editor cannot take the
    // focus. Focus in a window that is itself unfocused does not count either.
    const bool kit_focused = live && ctx.register_focusable(id) && ctx.window_focused();
    const bool was_active = g.ActiveId == item;
    if (kit_focused && !was_active) activate(item, session.encoded, flags);
    // With this done before the input runs, an item found active without kit focus further down
    // must have been activated by the input in this frame.
    if (!kit_focused && was_active) ImGui::ClearActiveID();
    // The caller changed the text while it was being edited: edit the new text.
    if (kit_focused && was_active && !state_holds(g.InputTextState, item, session.encoded))
        fresh_state(g.InputTextState, item, session.encoded);

    // Typed text goes in with its stand-ins, not as Dear ImGui's lossy 16-bit characters.
    // Dear ImGui drops typed private-use characters, so text holding stand-ins is
    // inserted through the edit callback instead.
    pending_insert.clear();
    if (g.ActiveId == item) {
        // Drops the characters already queued, since the same text is added again from the kit's
        // events below and would otherwise appear twice.
        io.InputQueueCharacters.resize(0);
        for (const InputEvent& event : ctx.read_input().events) {
            const std::string* typed = nullptr;
            // Plain text and committed compositions count as typing; other composition events are
            // passed over.
            if (const auto* t = std::get_if<TextEvent>(&event)) typed = &t->text;
            else if (const auto* c = std::get_if<CompositionEvent>(&event);
                     c != nullptr && c->kind == CompositionEvent::Kind::Commit)
                typed = &c->text;
            if (typed == nullptr) continue;
            const std::string encoded = session.slots.encode(*typed);
            if (!detail::has_stand_in(encoded) && pending_insert.empty()) {
                io.AddInputCharactersUTF8(encoded.c_str());
            } else {
                for (char ch : encoded)
                    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) pending_insert += ch;
            }
        }
        if (!pending_insert.empty()) flags |= ImGuiInputTextFlags_CallbackAlways;
    }

    // Escape is the kit's to handle; Dear ImGui would revert the text on it.
    const int esc = static_cast<int>(Key::Escape);
    // All three values are saved, overwritten to mean "not held" (a duration of -1) and restored
    // after the input, so that other code still sees the real key.
    const bool esc_down = io.KeysDown[esc];
    const float esc_duration = io.KeysDownDuration[esc];
    const float esc_prev = io.KeysDownDurationPrev[esc];
    io.KeysDown[esc] = false;
    io.KeysDownDuration[esc] = -1.0f;
    io.KeysDownDurationPrev[esc] = -1.0f;
    // Points into the local session, so it must be reset before that session is moved into
    // storage.
    clipboard_slots = &session.slots;
    original_get = io.GetClipboardTextFn;
    original_set = io.SetClipboardTextFn;
    io.GetClipboardTextFn = &get_encoded_clipboard;
    io.SetClipboardTextFn = &set_decoded_clipboard;

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const LayoutBackup backup(window);
    ImFont* imfont = ctx.fonts().font(font);
    // Dear ImGui draws the hint and the text itself: characters the atlas lacks (a CJK
    // hint) must be asked for as the kit's own text paths do, or they show as "?".
    if (imfont != nullptr) {
        ctx.fonts().note_characters(imfont, hint);
        ctx.fonts().note_characters(imfont, text);
    }
    // Fonts are baked in pixels (size x pixels-per-point) and a stand-in may be another size;
    // Dear ImGui lays out in points at the font's own size, so scale it to the size asked.
    ImFont* const pushed = imfont != nullptr ? imfont : ImGui::GetDefaultFont();
    // The scale must be changed before PushFont, which computes the current font size from it. A
    // font baked at 26 pixels with Scale 1 and drawn at 13 points gets 13 / 26 = 0.5.
    const float global_scale = io.FontGlobalScale;
    if (pushed != nullptr && pushed->FontSize > 0.0f)
        io.FontGlobalScale = ctx.fonts().drawn_size(font) / (pushed->FontSize * pushed->Scale);
    ImGui::PushFont(imfont);
    const float line = ImGui::GetFontSize();
    // Limits the margin so that line and padding fit the rectangle. With a height of 18, a line of
    // 13 and a requested margin of 4, it becomes 2.5; a line taller than the rectangle gives 0.
    const float margin = std::max(0.0f, std::min(vertical_margin, (rect.height() - line) / 2.0f));
    // Starts half a line plus the padding above the centre, so the padded text ends up centred
    // vertically.
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.center().y - line / 2.0f - margin));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_color(text_color));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imgui_color(hint_color));
    ImGui::SetNextItemWidth(std::max(1.0f, rect.width()));
    // Replaces the id seed so that "##edit" hashes to the value item_id returned; activation and
    // the state checks above depend on it.
    ImGui::PushOverrideID(imgui_id(id));
    if (!live) ImGui::BeginDisabled(true);
    const std::string hint_text(hint);
    const bool edited =
        ImGui::InputTextWithHint("##edit", hint_text.c_str(), &session.encoded, flags, &insert_pending, nullptr) ||
        inserted_now;
    inserted_now = false;
    // Has to be read while the input is still the last item.
    response.hovered = ImGui::IsItemHovered();
    if (!live) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // Reset before PopFont, which computes the outer font's size from this scale.
    io.FontGlobalScale = global_scale;
    ImGui::PopFont();
    backup.restore(window);

    io.GetClipboardTextFn = original_get;
    io.SetClipboardTextFn = original_set;
    clipboard_slots = nullptr;
    io.KeysDown[esc] = esc_down;
    io.KeysDownDuration[esc] = esc_duration;
    io.KeysDownDurationPrev[esc] = esc_prev;

    const bool active = g.ActiveId == item;
    // The input took the active state by itself, so the kit's focus has to follow it.
    if (active && !kit_focused) {
        ctx.request_focus(id);  // a click into the text
        response.clicked = true;
    }
    if (!active && kit_focused) ctx.surrender_focus(id);  // Enter, or a click elsewhere
    if (edited) {
        text = session.slots.decode(session.encoded);
        response.changed = true;
    }
    // Records the text as it now stands, so the next frame encodes again just when the caller has
    // changed it.
    session.decoded = text;
    response.gained_focus = ctx.gained_focus(id) || (active && !was_active);
    // Code after this call sees the item that was last before the editor, not the hidden input.
    g.LastItemData = backup.last;
    ctx.write_temp(id.with("editor-session"), std::move(session));
    if (before) {
        emit_widget_info(ctx, response, [&] {
            // The old and the new text are both masked for a password, so neither reaches the
            // access tree.
            if (!password) return text_widget_info(live, before, text, hint);
            return text_widget_info(live, masked_text(*before), masked_text(text), hint);
        });
    }
    return response;
}

// Works outside the input call, hence its own ImGuiScope. It brings the shared state to this
// editor's text, records that text as one undo step, then empties state, string and session
// together.
void clear_editor_text(Context& context, Id editor, std::string& text) {
    ImGuiScope scope(context);
    EditorSession session = read_session(context, editor, text);
    const ImGuiID item = item_id(editor);
    ImGuiInputTextState& s = GImGui->InputTextState;
    if (!state_holds(s, item, session.encoded)) fresh_state(s, item, session.encoded);
    auto& undo = s.Stb.undostate;
    const int n = s.CurLenW;
    // An already empty text adds no undo step and leaves redo as it is.
    const bool same_as_last = n == 0;
    if (!same_as_last) {
        // Redo shares the store with undo, so it is dropped first; the fit test below can then
        // count on the whole space.
        undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
        if (n <= STB_TEXTEDIT_UNDOCHARCOUNT) {
            // If the records or the characters have no room left, the older history is discarded
            // to make place for this step.
            if (undo.undo_point >= STB_TEXTEDIT_UNDOSTATECOUNT || undo.undo_char_point + n > STB_TEXTEDIT_UNDOCHARCOUNT) {
                undo.undo_point = 0;
                undo.undo_char_point = 0;
            }
            // Undoing this record inserts n characters at position 0 and deletes none. With
            // undo_char_point at 10 and a text of 6, the characters go to 10..15 and the next free
            // place is 16.
            ImStb::StbUndoRecord& r = undo.undo_rec[undo.undo_point++];
            r.where = 0;
            r.insert_length = n;
            r.delete_length = 0;
            r.char_storage = undo.undo_char_point;
            std::memcpy(&undo.undo_char[undo.undo_char_point], s.TextW.Data, sizeof(ImWchar) * static_cast<std::size_t>(n));
            undo.undo_char_point += n;
        } else {
            // Too long for the editor's undo store: nothing to bring back.
            undo.undo_point = 0;
            undo.undo_char_point = 0;
        }
    }
    s.CurLenW = 0;
    s.CurLenA = 0;
    // TextW has at least one element here, as both state_holds and fresh_state ensure room for a
    // terminator.
    s.TextW[0] = 0;
    s.TextAIsValid = false;
    s.Stb.cursor = s.Stb.select_start = s.Stb.select_end = 0;
    text.clear();
    session.encoded.clear();
    session.decoded.clear();
    context.write_temp(editor.with("editor-session"), std::move(session));
}

}  // namespace tv::kit
