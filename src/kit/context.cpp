/*
 * Keeps one Dear ImGui context together with the kit's memory, input, focus, accessibility tree
 * and fonts, and runs each frame over them. run_frame takes the events in once through
 * begin_frame_locked, then repeats passes: mirror_into_imgui copies the kit's input into Dear
 * ImGui, `ui` draws, and the pass is either thrown away and run again or rendered. During a pass
 * `ui` calls back into the accessors, which share state through mutex_. That mutex is not
 * recursive, so no code here may hold it while calling `ui` or another locking method.
 */
#include "kit/context.hpp"

#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/memory_file.hpp"
#include "kit/pointer/cursor_bridge.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tv::kit {

namespace {

// Delta time of a rerun: positive as Dear ImGui needs, small enough that nothing held
// since the discarded pass reads as newly pressed or repeated.
constexpr float rerun_delta_time = 1e-6f;
// The first frame has no earlier clock value to subtract, and a non-finite step cannot be used, so
// both count as a sixtieth of a second.
constexpr float first_frame_delta_time = 1.0f / 60.0f;

// The default sink when the options bring none. A string_view need not end in a null character, so
// its length is passed as the precision.
void warn_to_stderr(std::string_view text) {
    std::fprintf(stderr, "tessarvolind: warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

// A Key's numeric value is its index in io.KeysDown and in the per-key tables, so every Key must
// stay below key_slot_count.
int slot(Key key) { return static_cast<int>(key); }

// Tells Dear ImGui which KeysDown index stands for each of its named keys. A key left out still
// reaches KeysDown by its slot, but Dear ImGui's own widgets cannot look it up by name.
void map_imgui_keys(ImGuiIO& io) {
    const std::pair<ImGuiKey, Key> rows[] = {
        {ImGuiKey_Tab, Key::Tab},           {ImGuiKey_LeftArrow, Key::ArrowLeft},
        {ImGuiKey_RightArrow, Key::ArrowRight}, {ImGuiKey_UpArrow, Key::ArrowUp},
        {ImGuiKey_DownArrow, Key::ArrowDown}, {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},           {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},     {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},       {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},     {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},               {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},               {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    for (const auto& [imgui_key, key] : rows) io.KeyMap[imgui_key] = slot(key);
}

// Whether the key or button has a press among the events (repeats counted or not).
bool pressed_in_events(const std::vector<InputEvent>& events, Key key, bool count_repeats) {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        return k != nullptr && k->pressed && k->key == key && (count_repeats || !k->repeat);
    });
}

// Counts a press even when the button is let go again later in the same frame, which the button's
// final state alone would miss.
bool button_pressed_in_events(const std::vector<InputEvent>& events, int button) {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) {
        const auto* p = std::get_if<PointerButtonEvent>(&e);
        return p != nullptr && p->pressed && static_cast<int>(p->button) == button;
    });
}

}  // namespace

// The key and button tables get their full size here because the frame code indexes them without
// growing them.
Context::Context(ContextOptions options)
    : warn_(options.warn ? std::move(options.warn) : WarningSink(&warn_to_stderr)),
      imgui_key_hidden_(key_slot_count, false),
      imgui_keys_down_(key_slot_count, false),
      imgui_buttons_down_(pointer_button_count, false) {
    ImGuiScope scope(*this);  // makes no context current yet; keeps others' untouched
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Dear ImGui would write "imgui.ini" into the working folder, inside a host too.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Kit helpers that get no region find their context (and its fonts) through this.
    io.UserData = this;
    // Keyboard focus is kept in focus_. Dear ImGui's navigation would move a second, separate
    // focus with the same keys.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    map_imgui_keys(io);
    fonts_ = std::make_unique<FontManager>(*this);
}

// The fonts are released by hand while the Dear ImGui context still exists. Left to member
// destruction, they would go only after this body had destroyed it.
Context::~Context() {
    ImGuiScope scope(*this);
    fonts_.reset();
    ImGui::DestroyContext(imgui_);
}

// ---- Memory

void Context::clear_temporary() {
    std::unique_lock lock(mutex_);
    memory_.clear_temporary();
}

Memory Context::copy_memory() const {
    std::shared_lock lock(mutex_);
    return memory_;
}

void Context::replace_memory(Memory memory) {
    std::unique_lock lock(mutex_);
    memory_ = std::move(memory);
}

// The file is read before the lock is taken, so slow storage does not hold up other threads. When
// reading fails, the memory stays as it was and the report carries the reason.
MemoryLoadReport Context::load_memory_file(const std::filesystem::path& path) {
    auto bytes = read_saved_memory_file(path);
    if (!bytes) {
        MemoryLoadReport report;
        report.first_start = true;
        report.reason = bytes.error();
        // The error-code form does not throw. A failed check gives false and so counts as a
        // missing file.
        std::error_code ec;
        // A missing file is the ordinary first start, not worth a warning.
        if (std::filesystem::exists(path, ec)) warn_("saved interface memory ignored: " + report.reason);
        return report;
    }
    std::unique_lock lock(mutex_);
    // The sink is handed over under the exclusive lock, so it must not call back into this
    // context.
    return memory_.load_saved_text(*bytes, warn_);
}

// The text and its generation are taken in one hold so that they belong together. If the text is
// from generation 7 and an entry changes during the write, mark_saved is still given 7, not the
// newer number.
tv::Result<void, std::string> Context::save_memory_file(const std::filesystem::path& path) {
    std::string text;
    std::uint64_t generation = 0;
    {
        std::shared_lock lock(mutex_);
        text = memory_.saved_text();
        generation = memory_.persisted_generation();
    }
    // The file is written outside the lock; a change made meanwhile stays unsaved.
    auto written = write_saved_memory_file(path, text);
    // A failed write marks nothing as saved, so the change stays pending and the save can be tried
    // again.
    if (written) {
        std::unique_lock lock(mutex_);
        memory_.mark_saved(generation);
    }
    return written;
}

bool Context::persisted_changed() const {
    std::shared_lock lock(mutex_);
    return memory_.persisted_changed();
}

// ---- Input

InputState Context::read_input() const {
    std::unique_lock lock(mutex_);
    return input_;
}

double Context::input_time() const {
    std::shared_lock lock(mutex_);
    return input_.time;
}

Modifiers Context::modifiers() const {
    std::shared_lock lock(mutex_);
    return input_.modifiers;
}

std::optional<Vec2> Context::pointer_position() const {
    std::shared_lock lock(mutex_);
    return input_.pointer;
}

bool Context::key_pressed(Key key, Modifiers pattern) const {
    std::shared_lock lock(mutex_);
    return input_.key_pressed(key, pattern);
}

// When no press matches, it returns false and changes nothing. A match also hides the key from
// Dear ImGui, so that its widgets do not act on the same press.
bool Context::consume_key(Key key, Modifiers pattern) {
    std::unique_lock lock(mutex_);
    if (!input_.consume_key(key, pattern)) return false;
    const int k = slot(key);
    // The hiding outlasts this frame; begin_frame_locked lifts it.
    imgui_key_hidden_[static_cast<std::size_t>(k)] = true;
    imgui_keys_down_[static_cast<std::size_t>(k)] = false;
    // Inside a pass Dear ImGui has already taken in the key, so the press is erased from its state
    // too; a duration of -1 means the key is up. GetIO refers to this context only on the frame
    // thread during a pass, hence both checks.
    if (in_pass_ && on_frame_thread()) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[k] = false;
        io.KeysDownDuration[k] = -1.0f;
        io.KeysDownDurationPrev[k] = -1.0f;
    }
    return true;
}

bool Context::close_requested() const {
    std::shared_lock lock(mutex_);
    return input_.close_requested;
}

bool Context::window_focused() const {
    std::shared_lock lock(mutex_);
    return input_.window_focused.value_or(true);
}

// ---- Focus

bool Context::has_focus(Id id) const {
    std::shared_lock lock(mutex_);
    return focus_.has_focus(id);
}

std::optional<Id> Context::focused_id() const {
    std::shared_lock lock(mutex_);
    return focus_.focused();
}

bool Context::gained_focus(Id id) const {
    std::shared_lock lock(mutex_);
    return focus_.gained_focus(id);
}

bool Context::register_focusable(Id id) {
    std::unique_lock lock(mutex_);
    return focus_.register_focusable(id);
}

void Context::request_focus(Id id) {
    std::unique_lock lock(mutex_);
    focus_.request_focus(id);
}

void Context::surrender_focus(Id id) {
    std::unique_lock lock(mutex_);
    focus_.surrender_focus(id);
}

void Context::set_focus_lock_filter(Id id, FocusLockFilter filter) {
    std::unique_lock lock(mutex_);
    focus_.set_lock_filter(id, filter);
}

// Holds no lock itself, because set_focus_lock_filter takes mutex_ and one thread must not lock it
// twice.
void Context::focus_lock_arrows(Id id) {
    set_focus_lock_filter(id, FocusLockFilter{false, true, true, false});
}

void Context::cancel_focus_move() {
    std::unique_lock lock(mutex_);
    focus_.cancel_move();
}

// ---- Passes

std::uint64_t Context::frame_number() const {
    std::shared_lock lock(mutex_);
    return frames_;
}

int Context::pass_index() const {
    std::shared_lock lock(mutex_);
    return pass_;
}

std::uint64_t Context::cumulative_pass_number() const {
    std::shared_lock lock(mutex_);
    return passes_total_;
}

bool Context::is_sizing_pass() const {
    std::shared_lock lock(mutex_);
    return sizing_pass_;
}

// Uses the same three conditions run_frame applies after the pass, so the two must change
// together. The answer can still turn true later in the pass. In pass 1 a request no longer
// counts, since 1 + 1 < 2 is false.
bool Context::will_discard() const {
    std::shared_lock lock(mutex_);
    return sizing_pass_ || (discard_requested_ && pass_ + 1 < max_passes) || font_rerun_;
}

// The immediate redraw is asked for first, so the text appears in the next frame even when this
// pass cannot be repeated. At most max_font_reruns passes of a frame are repeated for fonts.
void Context::fonts_missing_in_pass() {
    std::unique_lock lock(mutex_);
    redraw_after_ = 0.0;
    if (!in_pass_ || font_reruns_ >= max_font_reruns) return;
    // Only a pass whose input would come again unchanged is drawn again.
    const bool loses_nothing = std::all_of(input_.events.begin(), input_.events.end(), [](const InputEvent& e) {
        // With nothing but pointer movement the pass can be repeated. A click or typed text among
        // the events keeps the pass, since `ui` may already have acted on it.
        return std::holds_alternative<PointerMoved>(e) || std::holds_alternative<PointerGone>(e);
    });
    if (loses_nothing) font_rerun_ = true;
}

// In pass 0 the request is granted, as 0 + 1 is below max_passes. In pass 1 the drawing is kept
// and a new frame follows at once. The reason is recorded either way.
void Context::request_discard(std::string reason) {
    std::unique_lock lock(mutex_);
    discard_requested_ = true;
    discard_reasons_.push_back(std::move(reason));
    if (pass_ + 1 >= max_passes) redraw_after_ = 0.0;
}

void Context::request_redraw() {
    std::unique_lock lock(mutex_);
    redraw_after_ = 0.0;
}

void Context::request_redraw_after(double seconds) {
    // Written as a negation so that NaN becomes 0 along with negative values.
    if (!(seconds > 0.0)) seconds = 0.0;
    std::unique_lock lock(mutex_);
    // The earliest request wins: after 0.5, a request for 2.0 leaves 0.5, and an immediate redraw
    // cannot be pushed back.
    redraw_after_ = redraw_after_ ? std::min(*redraw_after_, seconds) : seconds;
}

// The last text noted in a pass wins, and run_frame clears it before each pass.
void Context::note_tooltip(std::string text) {
    std::unique_lock lock(mutex_);
    tooltip_ = std::move(text);
}

// ---- Accessibility

void Context::set_accessibility(bool on) {
    std::unique_lock lock(mutex_);
    access_.set_enabled(on);
}

bool Context::accessibility_enabled() const {
    std::shared_lock lock(mutex_);
    return access_.enabled();
}

bool Context::create_access_node(Id id) {
    std::unique_lock lock(mutex_);
    return access_.create_node(id);
}

// Lookup and fill share one exclusive hold in edit_access_node; an id without a node gives false.
bool Context::fill_access_node(Id id, const WidgetInfo& info) {
    return edit_access_node(id, [&](AccessNode& node) { node.fill(info); });
}

std::optional<AccessNode> Context::read_access_node(Id id) const {
    std::shared_lock lock(mutex_);
    const AccessNode* node = access_.node(id);
    if (node == nullptr) return std::nullopt;
    return *node;
}

void Context::push_access_event(AccessEvent event) {
    std::unique_lock lock(mutex_);
    access_.push_event(std::move(event));
}

// ---- Frames

bool Context::on_frame_thread() const { return frame_thread_ == std::this_thread::get_id(); }

void Context::begin_frame_locked(FrameInput& input) {
    input_.begin_frame(input.time, input.viewport, std::move(input.events));
    ++frames_;
    discard_reasons_.clear();
    redraw_after_.reset();
    access_.begin_frame();

    bool release_pending = false;
    for (int k = 0; k < key_slot_count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const Key key = static_cast<Key>(k);
        // A consumed key belongs to the kit until it is let go or freshly pressed.
        if (imgui_key_hidden_[i] && (!input_.keys_down[i] || pressed_in_events(input_.events, key, false))) {
            // An automatic repeat is not a fresh press, so a consumed key that is held down stays
            // hidden.
            imgui_key_hidden_[i] = false;
        }
        const bool pressed = pressed_in_events(input_.events, key, true);
        // A key pressed and released within one frame is no longer in keys_down, but its press
        // event reports it down for this frame. The pending release then brings another frame at
        // once, in which it reads as up.
        imgui_keys_down_[i] = !imgui_key_hidden_[i] && (input_.keys_down[i] || pressed);
        release_pending = release_pending || (imgui_keys_down_[i] && !input_.keys_down[i]);
    }
    for (int b = 0; b < pointer_button_count; ++b) {
        const auto i = static_cast<std::size_t>(b);
        imgui_buttons_down_[i] = input_.buttons_down[i] || button_pressed_in_events(input_.events, b);
        release_pending = release_pending || (imgui_buttons_down_[i] && !input_.buttons_down[i]);
    }
    // Dear ImGui sees a press and release of one frame over two frames.
    if (release_pending) redraw_after_ = 0.0;
}

// Must run before every NewFrame, reruns included, because consume_key may have changed the key
// states during the earlier pass.
void Context::mirror_into_imgui(int pass) {
    ImGuiIO& io = ImGui::GetIO();
    // A window of zero size, such as a minimised one, still gives Dear ImGui at least one point
    // each way.
    io.DisplaySize = ImVec2(std::max(input_.viewport.size.x, 1.0f), std::max(input_.viewport.size.y, 1.0f));
    const float ppp = input_.viewport.pixels_per_point > 0.0f ? input_.viewport.pixels_per_point : 1.0f;
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    if (pass > 0) {
        io.DeltaTime = rerun_delta_time;
    } else {
        // Times of 10.000 and 10.016 give a step of 0.016. A clock that stands still or runs back
        // gives 1e-6, as Dear ImGui needs a positive step. Reruns leave last_frame_time_ alone, so
        // the next frame measures from this one.
        const double dt = input_.time - last_frame_time_;
        io.DeltaTime = frames_ == 1 || !std::isfinite(dt) ? first_frame_delta_time
                                                          : static_cast<float>(std::max(dt, 1e-6));
        last_frame_time_ = input_.time;
    }
    // Dear ImGui takes -FLT_MAX to mean that there is no pointer.
    io.MousePos = input_.pointer ? ImVec2(input_.pointer->x, input_.pointer->y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < pointer_button_count; ++b) io.MouseDown[b] = imgui_buttons_down_[static_cast<std::size_t>(b)];
    // Command counts as Ctrl, so Dear ImGui's own shortcuts answer to either; Super stays off so
    // that one key is not seen as two modifiers.
    io.KeyCtrl = input_.modifiers.ctrl || input_.modifiers.command;
    io.KeyShift = input_.modifiers.shift;
    io.KeyAlt = input_.modifiers.alt;
    io.KeySuper = false;
    for (int k = 0; k < key_slot_count; ++k) io.KeysDown[k] = imgui_keys_down_[static_cast<std::size_t>(k)];
    io.MouseWheel = 0.0f;
    io.MouseWheelH = 0.0f;
    // Text and scrolling are handed over in the first pass only, so a rerun does not apply them a
    // second time.
    if (pass > 0) return;

    // Dear ImGui scrolls five lines per wheel unit; kit scroll deltas are in points.
    const float font_size = io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0]->FontSize : 13.0f;
    // With a 13-point font a unit is 65 points, so a scroll delta of 130 becomes 2 wheel units.
    const float points_per_unit = 5.0f * font_size;
    for (const InputEvent& event : input_.events) {
        if (const auto* text = std::get_if<TextEvent>(&event)) {
            io.AddInputCharactersUTF8(text->text.c_str());
        } else if (const auto* ime = std::get_if<CompositionEvent>(&event)) {
            // Only committed text is typed; text still being composed would otherwise be inserted
            // before the user has settled on it.
            if (ime->kind == CompositionEvent::Kind::Commit) io.AddInputCharactersUTF8(ime->text.c_str());
        } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
            io.MouseWheel += scroll->delta.y / points_per_unit;
            io.MouseWheelH += scroll->delta.x / points_per_unit;
        }
    }
}

void Context::read_drawn_frame(const std::function<void(const ImDrawData&, ImFontAtlas&)>& read) const {
    ImGuiScope scope(*this);
    const ImDrawData* data = ImGui::GetDrawData();
    // Draw data is valid from Render until the next NewFrame, so after a frame whose `ui` threw,
    // `read` is not called.
    if (data == nullptr || !data->Valid) return;
    read(*data, *ImGui::GetIO().Fonts);
}

// mutex_ is taken in short holds around the shared state and released while `ui` runs, because the
// accessors `ui` calls lock it themselves. An exception from `ui` is passed on after the Dear
// ImGui frame has been closed.
FrameOutput Context::run_frame(FrameInput input, const std::function<void(Context&)>& ui) {
    ImGuiScope scope(*this);
    ImGuiIO& io = ImGui::GetIO();
    // Text is baked at its real pixel size: a new scale rebuilds the atlas before the frame.
    fonts_->set_pixels_per_point(input.viewport.pixels_per_point > 0.0f ? input.viewport.pixels_per_point : 1.0f);
    // Fonts or characters asked for in the last frame are baked before this one.
    if (fonts_->needs_rebuild()) fonts_->prepare_frame();
    // Nothing can be laid out without fonts; the font set-up normally builds them.
    if (!io.Fonts->IsBuilt()) {
        if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // The pixels are not used here; the call is made because it builds the atlas, which
        // NewFrame requires.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    FrameOutput output;
    {
        std::unique_lock lock(mutex_);
        // Recorded for consume_key, which touches Dear ImGui's state only on this thread.
        frame_thread_ = std::this_thread::get_id();
        begin_frame_locked(input);
    }

    font_reruns_ = 0;
    // The loop must end: the sizing pass and a granted discard request occur only in pass 0, and
    // font reruns are capped at two. The longest case is a first frame with a sizing pass, two
    // font reruns and the shown pass, four in all.
    for (int pass = 0;; ++pass) {
        {
            std::unique_lock lock(mutex_);
            pass_ = pass;
            discard_requested_ = false;
            font_rerun_ = false;
            sizing_pass_ = frames_ == 1 && pass == 0;
            if (pass > 0) input_.strip_for_rerun();
            focus_.begin_pass(input_);
            access_.begin_pass();
            ++passes_total_;
            in_pass_ = true;
            tooltip_.clear();
        }
        mirror_into_imgui(pass);
        ImGui::NewFrame();
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##tv-kit-root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                         ImGuiWindowFlags_NoBackground);
        // Begin has already used the zero padding, border and rounding, so they are dropped here
        // and do not reach windows that `ui` opens.
        ImGui::PopStyleVar(3);
        try {
            ui(*this);
        } catch (...) {
            // Leave Dear ImGui able to begin the next frame.
            ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
            ImGui::EndFrame();
            std::unique_lock lock(mutex_);
            in_pass_ = false;
            throw;
        }
        ImGui::End();

        bool discard = false;
        {
            std::unique_lock lock(mutex_);
            in_pass_ = false;
            focus_.end_pass();
            // A pass that met text in fonts or characters not baked yet is drawn again
            // with them, so that no frame shows stand-ins that jump in the next.
            discard = sizing_pass_ || (discard_requested_ && pass + 1 < max_passes) || font_rerun_;
            if (font_rerun_) ++font_reruns_;
            output.passes = pass + 1;
        }
        if (discard) {
            // Closes the frame without rendering it, as Dear ImGui requires before the next
            // NewFrame. Fonts are baked after this because the atlas must not change while a frame
            // is open.
            ImGui::EndFrame();
            if (fonts_->needs_rebuild()) fonts_->prepare_frame();
            continue;
        }
        output.cursor = current_cursor();
        ImGui::Render();
        break;
    }

    // The redraw time covers requests from discarded passes too, while the tooltip is from the
    // shown pass alone. Everything is copied out under the lock, so the caller's output does not
    // depend on later frames.
    std::unique_lock lock(mutex_);
    sizing_pass_ = false;
    output.discard_reasons = discard_reasons_;
    output.redraw_after = redraw_after_;
    output.access_events = access_.events();
    output.tooltip = tooltip_;
    if (access_.enabled()) output.access_nodes = access_.nodes();
    return output;
}

}  // namespace tv::kit
