#pragma once

#include "app/platform/file_dialogs.hpp"
#include "editor/editor_link_port.hpp"
#include "plugin/parameter_address.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tv::editor::test {

// The plug-in side in memory: a rack, meters and a log of every host message. Locked,
// since an editor thread calls it while the test looks.
struct FakeLink final : EditorLinkPort {
    // Mutable so that the const edits_of can lock it. Tests also take it themselves to change
    // state; it is not recursive, so they must release it before calling a method that locks.
    mutable std::mutex lock;
    // Begin and end carry no value and are logged with 0, so a whole gesture can be compared as a
    // list.
    struct Edit {
        char kind;  // 'b' begin, 'p' perform, 'e' end
        std::uint16_t id;
        float value;
        bool operator==(const Edit&) const = default;
    };
    plugin::EditorSnapshot state{engine::RackState::make_default(), {}, 48000};
    std::optional<std::uint32_t> latency = 0;
    std::vector<Edit> edits;
    std::vector<engine::RackState> applied;
    std::vector<engine::SharedImpulse> impulses;

    plugin::EditorSnapshot snapshot() override {
        std::lock_guard g(lock);
        return state;
    }
    std::optional<std::uint32_t> latency_samples() override {
        std::lock_guard g(lock);
        return latency;
    }
    void perform_edit(std::uint16_t id, float value) override {
        std::lock_guard g(lock);
        edits.push_back({'p', id, value});
        // Applied as well as logged, so the next snapshot already shows the edit, as it would with
        // a real host.
        plugin::apply_normalized_to_rack(id, state.rack, value);
    }
    void begin_edit(std::uint16_t id) override {
        std::lock_guard g(lock);
        edits.push_back({'b', id, 0.0f});
    }
    void end_edit(std::uint16_t id) override {
        std::lock_guard g(lock);
        edits.push_back({'e', id, 0.0f});
    }
    std::uint64_t editor_number() override { return 1; }
    void apply_rack(const engine::RackState& rack) override {
        std::lock_guard g(lock);
        applied.push_back(rack);
        state.rack = rack;
    }
    void set_cabinet_ir(engine::SharedImpulse impulse) override {
        std::lock_guard g(lock);
        impulses.push_back(std::move(impulse));
    }
    std::string_view format_name() override { return "VST3"; }

    // The edits of one id, in order.
    std::vector<Edit> edits_of(std::uint16_t id) const {
        std::lock_guard g(lock);
        std::vector<Edit> out;
        for (const Edit& e : edits) {
            if (e.id == id) out.push_back(e);
        }
        // A copy, so the caller can examine it unlocked while the editor goes on adding edits.
        return out;
    }
};

// Dialogs that answer what the test says, or block until cancelled.
struct StandInDialogs final : app::FileDialogs {
    // Tests write answer and block without the mutex, so they must do it while no dialog is
    // running.
    std::optional<std::filesystem::path> answer;
    bool block = false;
    std::mutex m;
    std::condition_variable changed;
    bool cancelled = false;
    std::atomic<int> shown{0};
    std::string export_name;

    std::optional<std::filesystem::path> ask() {
        // Counted before locking or waiting, so a test can tell that a blocked dialog is open.
        ++shown;
        std::unique_lock lock(m);
        // The condition is checked before sleeping, so a cancel that arrives between the count and
        // the wait is not lost.
        if (block) changed.wait(lock, [&] { return cancelled; });
        if (cancelled) return std::nullopt;
        return answer;
    }
    std::optional<std::filesystem::path> export_rig_dialog(std::string_view name) override {
        {
            // The lock ends with this block because ask takes the same mutex and would otherwise
            // deadlock.
            std::lock_guard lock(m);
            export_name = name;
        }
        return ask();
    }
    std::optional<std::filesystem::path> import_rig_dialog() override { return ask(); }
    std::optional<std::filesystem::path> choose_plugin_folder_dialog() override { return ask(); }
    std::optional<std::filesystem::path> pick_cabinet_ir_file() override { return ask(); }
    void cancel() override {
        std::lock_guard lock(m);
        // Nothing resets this flag: after one cancel, later dialogs also return no answer.
        cancelled = true;
        changed.notify_all();
    }
};

}  // namespace tv::editor::test
