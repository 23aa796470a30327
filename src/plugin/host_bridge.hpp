#pragma once

#include "plugin/controls_shared.hpp"
#include "plugin/plugin_mutex.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace tv::plugin {

enum class HostMessageKind : std::uint32_t {
    BeginEdit = 0,
    PerformEdit = 1,
    EndEdit = 2,
    RestartComponent = 3,
    ParamValuesChanged = 4,
};

// One notification for the host's component handler.
struct HostMessage {
    HostMessageKind kind = HostMessageKind::BeginEdit;
    std::uint32_t id = 0;
    double value = 0.0;

    static HostMessage begin_edit(std::uint32_t id) { return {HostMessageKind::BeginEdit, id, 0.0}; }
    static HostMessage perform_edit(std::uint32_t id, double v) { return {HostMessageKind::PerformEdit, id, v}; }
    static HostMessage end_edit(std::uint32_t id) { return {HostMessageKind::EndEdit, id, 0.0}; }
    static HostMessage restart() { return {HostMessageKind::RestartComponent, 0, 0.0}; }
    // Every parameter value may have changed (a program was loaded).
    static HostMessage values_changed() { return {HostMessageKind::ParamValuesChanged, 0, 0.0}; }

    // Calls the handler method for the kind (restart means a latency change).
    static void deliver(vst3::IComponentHandler& handler, const HostMessage& message);

    bool operator==(const HostMessage&) const = default;
};
static_assert(sizeof(HostMessage) == 16);

// The editor record of a created view (editor_host.hpp): terminate closes every
// editor through it.
class EditorHost;

// Carries edits from the editor thread and from setState to the host's interface
// thread, which delivers them in order whenever it passes through the plug-in.
// Each lock guards only its own field; none is held while the host is called.
class HostBridge {
public:
    static constexpr std::size_t max_queued = 4096;

    HostBridge();
    ~HostBridge();
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // A full queue drops its oldest message; a dropped restart is remembered and
    // delivered by the next flush, so the host never keeps a wrong latency.
    void queue(const HostMessage& message);
    void deliver_now(const HostMessage& message);
    void flush();
    vst3::tresult set_component_handler(vst3::IComponentHandler* handler);
    void register_view(std::weak_ptr<EditorHost> view);
    // Closes every editor, empties the queue and lets the handler go.
    void shutdown();
    // Opens the bridge again (initialize).
    void reopen() { closed_.store(false, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    std::vector<HostMessage> queued_messages() const;

private:
    std::atomic<bool> closed_{false};
    mutable PluginMutex views_lock_;
    std::vector<std::weak_ptr<EditorHost>> views_;
    mutable PluginMutex handler_lock_;
    vst3::IComponentHandler* handler_ = nullptr;
    mutable PluginMutex queue_lock_;
    std::deque<HostMessage> queue_;
    bool restart_dropped_ = false;
};

std::string_view host_format_name();

// What an editor holds to reach the plug-in. Its operations, in the order the
// editor's painter declares them: snapshot, latency, set_parameter, begin_edit,
// end_edit, attach_counter, apply_rack, load_cabinet_ir, host_format_name.
// What the host's timer compares between its ticks to tell whether an editor has
// something new to show.
struct EditorWatch {
    std::uint64_t values_generation = 0;  // moves with every value or rack published
    std::uint64_t host_loads = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t latency = 0;
    std::array<std::int32_t, 7> levels{};
    std::uint64_t processed_blocks = 0;
};

class EditorLink {
public:
    EditorLink(std::shared_ptr<ControlsShared> controls, std::shared_ptr<HostBridge> bridge);

    EditorSnapshot snapshot();
    std::uint32_t latency() const;
    void set_parameter(std::uint32_t id, float value);
    void begin_edit(std::uint32_t id);
    void end_edit(std::uint32_t id);
    std::uint64_t attach_counter() const;
    void apply_rack(const engine::RackState& rack);
    void load_cabinet_ir(engine::SharedImpulse impulse);
    std::string_view host_format_name() const;
    EditorWatch watch() const;

    const std::shared_ptr<HostBridge>& bridge() const { return bridge_; }

    // Called by the view on every attach: counts it and clears direct delivery.
    void note_attach();
    // Sends at once instead of queueing (an editor running on the host's interface thread).
    void set_direct_delivery(bool direct) { direct_delivery_.store(direct, std::memory_order_relaxed); }

private:
    void send(const HostMessage& message);

    std::shared_ptr<ControlsShared> controls_;
    std::shared_ptr<HostBridge> bridge_;
    std::atomic<std::uint64_t> attach_counter_{0};
    std::atomic<bool> direct_delivery_{false};
};

}  // namespace tv::plugin
