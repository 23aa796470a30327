#pragma once

#include "common/result.hpp"
#include "kit/access_tree.hpp"
#include "kit/focus.hpp"
#include "kit/ids.hpp"
#include "kit/input.hpp"
#include "kit/memory.hpp"
#include "kit/pointer/cursor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct ImGuiContext;
struct ImDrawData;
struct ImFontAtlas;

namespace tv::kit {

class FontManager;

struct ContextOptions {
    // Where warnings go (an unparsable saved value, a refused memory file); stderr when empty.
    WarningSink warn;
};

// One frame's input as the window layer hands it over; `time` is the frame's clock in
// seconds (injected, so tests drive it).
struct FrameInput {
    double time = 0.0;
    ViewportInfo viewport;
    std::vector<InputEvent> events;
};

struct FrameOutput {
    int passes = 0;                             // passes run, discarded ones included
    std::vector<std::string> discard_reasons;  // in the order asked
    std::optional<double> redraw_after;        // seconds until the next frame; 0 at once; none: idle
    std::vector<AccessEvent> access_events;    // of every pass of the frame
    std::unordered_map<Id, AccessNode> access_nodes;  // of the shown pass, while the tree is on
    CursorIcon cursor = CursorIcon::Default;  // the pointer shape the shown pass asked for
    std::string tooltip;                       // the shown pass's tooltip text, if any
};

// The kit's interface context: one Dear ImGui context with the kit's memory, input,
// focus, passes and accessibility store around it. Every access goes through one
// accessor that holds the context's reader-writer lock for exactly that access;
// nothing returned points into the context.
class Context {
public:
    explicit Context(ContextOptions options = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- Memory
    template <typename T>
    std::optional<T> read_temp(Id id) const {
        std::shared_lock lock(mutex_);
        return memory_.read_temp<T>(id);
    }
    template <Persistable T>
    std::optional<T> read_persisted(Id id) {
        std::unique_lock lock(mutex_);
        return memory_.read_persisted<T>(id, warn_);
    }
    template <typename T>
    void write_temp(Id id, T value) {
        std::unique_lock lock(mutex_);
        memory_.write_temp<T>(id, std::move(value));
    }
    template <Persistable T>
    void write_persisted(Id id, T value) {
        std::unique_lock lock(mutex_);
        memory_.write_persisted<T>(id, std::move(value));
    }
    // compute(std::optional<T> stored) -> std::pair<T, R>; stores the first, returns
    // the second, all in one hold.
    template <typename T, typename F>
    auto update(Id id, F&& compute) {
        std::unique_lock lock(mutex_);
        return memory_.update<T>(id, std::forward<F>(compute));
    }
    template <typename T>
    void remove(Id id) {
        std::unique_lock lock(mutex_);
        memory_.remove<T>(id);
    }
    // Several memory operations in one exclusive hold: edit(Memory&). The edit does
    // only its memory work; it must not call back into the context.
    template <typename F>
    auto edit_memory(F&& edit) {
        std::unique_lock lock(mutex_);
        return edit(memory_);
    }
    // Empties the memory except persisted entries (a restored language choice stays).
    void clear_temporary();
    Memory copy_memory() const;
    void replace_memory(Memory memory);

    // Saved memory. Loading adds the file's entries in serialised form; a missing,
    // oversized or broken file is a first start. Saving writes the persisted entries.
    MemoryLoadReport load_memory_file(const std::filesystem::path& path);
    tv::Result<void, std::string> save_memory_file(const std::filesystem::path& path);
    bool persisted_changed() const;

    // ---- Input of the frame being drawn
    InputState read_input() const;
    double input_time() const;
    Modifiers modifiers() const;
    std::optional<Vec2> pointer_position() const;
    bool key_pressed(Key key, Modifiers pattern = Modifiers::none()) const;
    // Removes one matching press from the frame's input and hides the key from Dear
    // ImGui until it is released.
    bool consume_key(Key key, Modifiers pattern = Modifiers::none());
    bool close_requested() const;
    // The window reports having keyboard focus; one that reports nothing counts as focused.
    bool window_focused() const;

    // ---- Keyboard focus
    bool has_focus(Id id) const;
    std::optional<Id> focused_id() const;
    bool gained_focus(Id id) const;
    bool register_focusable(Id id);
    void request_focus(Id id);
    void surrender_focus(Id id);
    void set_focus_lock_filter(Id id, FocusLockFilter filter);
    void focus_lock_arrows(Id id);
    void cancel_focus_move();

    // ---- Passes and redraws
    std::uint64_t frame_number() const;  // frames begun so far, this one included
    int pass_index() const;              // 0, or 1 in a rerun
    std::uint64_t cumulative_pass_number() const;
    // The context's first pass only measures: Dear ImGui lays out auto-sized windows
    // there and draws them empty, so it is always discarded.
    bool is_sizing_pass() const;
    bool will_discard() const;
    // Drops this pass's drawing and runs the pass again at the same time; at the last
    // possible pass a new frame is asked for instead.
    void request_discard(std::string reason);
    void request_redraw();
    void request_redraw_after(double seconds);
    // The tooltip text the pass shows (the kit's tooltip helpers report it here).
    void note_tooltip(std::string text);

    // ---- Accessibility
    void set_accessibility(bool on);
    bool accessibility_enabled() const;
    bool create_access_node(Id id);
    bool fill_access_node(Id id, const WidgetInfo& info);
    template <typename F>
    bool edit_access_node(Id id, F&& edit) {
        std::unique_lock lock(mutex_);
        AccessNode* node = access_.node(id);
        if (node == nullptr) return false;
        edit(*node);
        return true;
    }
    std::optional<AccessNode> read_access_node(Id id) const;
    void push_access_event(AccessEvent event);

    // ---- Frames
    // Runs one frame: the passes of `ui` under the process-wide frame lock, with the
    // root window open. The last pass run is the one drawn.
    FrameOutput run_frame(FrameInput input, const std::function<void(Context&)>& ui);

    // Hands the last kept frame's draw lists and the font atlas to `read` under the
    // process-wide toolkit lock (other editors draw on other threads); nothing when no
    // frame was drawn yet. `read` must not keep either.
    void read_drawn_frame(const std::function<void(const ImDrawData&, ImFontAtlas&)>& read) const;

    ImGuiContext* imgui_context() const { return imgui_; }

    // ---- Fonts: registrations, text styles and the toolkit fonts built from them. Used
    // on the interface thread; its atlas is rebuilt before a frame when it changed.
    FontManager& fonts() { return *fonts_; }
    // The fonts met text they cannot show yet inside a pass: the next frame comes at once,
    // or this pass is drawn again after they are baked when that loses no input.
    void fonts_missing_in_pass();

private:
    static constexpr int max_passes = 2;
    static constexpr int max_font_reruns = 2;

    void begin_frame_locked(FrameInput& input);
    void mirror_into_imgui(int pass);
    bool on_frame_thread() const;

    mutable std::shared_mutex mutex_;
    WarningSink warn_;
    Memory memory_;
    InputState input_;
    FocusState focus_;
    AccessTree access_;

    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<FontManager> fonts_;
    std::thread::id frame_thread_{};
    bool in_pass_ = false;
    double last_frame_time_ = 0.0;
    std::uint64_t frames_ = 0;
    std::uint64_t passes_total_ = 0;
    int pass_ = 0;
    bool sizing_pass_ = false;
    bool discard_requested_ = false;
    bool font_rerun_ = false;
    int font_reruns_ = 0;
    std::vector<std::string> discard_reasons_;
    std::optional<double> redraw_after_;
    std::string tooltip_;

    // What Dear ImGui sees of keys: consumed keys stay hidden until released, and a
    // press released within one frame stays down for that frame.
    std::vector<bool> imgui_key_hidden_;
    std::vector<bool> imgui_keys_down_;
    std::vector<bool> imgui_buttons_down_;
};

}  // namespace tv::kit
