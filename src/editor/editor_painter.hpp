#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "editor/edit_gesture.hpp"
#include "editor/editor_bank.hpp"
#include "editor/editor_link_port.hpp"
#include "editor/host_settings.hpp"
#include "editor/plugin_shell.hpp"
#include "plugin/controls_shared.hpp"

#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tv::kit {
class Context;
}

namespace tv::editor {

// The editor's application object, one per open editor, used by its thread only. The
// plug-in holds the real rack and parameter values; the painter keeps what the views need
// besides: their interface state, the other A/B slot, the last snapshot drawn, the rig
// bank, the host's settings and the edit gesture in progress.
class EditorPainter {
public:
    // A host whose processed blocks stood still this long has stopped the audio.
    static constexpr std::chrono::milliseconds host_stopped_after{250};
    static constexpr std::chrono::milliseconds moving_levels_interval{33};

    EditorPainter(std::shared_ptr<EditorLinkPort> link, FileDialogFactory dialogs, ShellDrawer drawer);

    // Before a frame: the host's language, then its appearance.
    void prepare_frame(kit::Context& context);
    // The frame's interface pass: snapshot, finished job, the shell, the actions.
    void sync(kit::Context& context);
    // Ends an open edit gesture (the editor is closing).
    void release_gesture();
    // Whether anything shown changed since the last drawn frame.
    bool needs_redraw();
    // When to look again without being woken (after needs_redraw): levels held back by
    // the 33 ms between their frames, the host's audio that may have stopped, an open file
    // dialog's answer. None: only a change wakes it.
    std::optional<std::chrono::steady_clock::time_point> next_look() const;
    // Cancels an open file dialog and joins its thread; before the painter goes.
    void close_jobs() { bank_.close_job(); }

    // Applies one action as the frame's pass would (after its edit messages).
    void apply(kit::Context& context, const app::Action& action, const plugin::EditorSnapshot& frame_snapshot);

    const app::UiState& ui() const { return ui_; }
    app::UiState& ui() { return ui_; }
    const EditorBank& bank() const { return bank_; }
    EditorBank& bank() { return bank_; }
    const std::string& status_text() const { return status_text_; }
    const HostSettings& host_settings() const { return host_settings_; }
    const EditGesture& gesture() const { return gesture_; }
    std::uint8_t active_slot() const { return active_slot_; }
    // Whether the last frame showed the host running the audio.
    bool shown_host_running() const { return shown_host_running_; }
    const std::optional<engine::RackState>& other_slot() const { return other_slot_; }

private:
    struct Apply;

    void send_rack(const engine::RackState& rack);
    void apply_and_send(const engine::RackState& rack);
    void take_new_rig(const engine::RackState& rack);
    void finish_job(kit::Context& context);
    // Notes the host's block count; whether it ran the audio lately.
    bool observe_host(std::uint64_t processed_blocks);

    app::UiState ui_;
    EditorBank bank_;
    std::string status_text_{hosted_status_english};
    std::shared_ptr<EditorLinkPort> link_;
    HostSettings host_settings_;
    EditGesture gesture_;
    std::optional<engine::RackState> other_slot_;
    std::optional<plugin::EditorSnapshot> last_snapshot_;
    std::uint64_t seen_host_loads_ = 0;
    std::uint8_t active_slot_ = 0;
    ShellDrawer drawer_;
    std::optional<std::uint64_t> seen_blocks_;
    std::chrono::steady_clock::time_point blocks_moved_at_{};
    bool shown_host_running_ = false;
    std::chrono::steady_clock::time_point drawn_at_{};
    bool levels_held_ = false;  // moved on screen, but drawn less than 33 ms ago
};

}  // namespace tv::editor
