/*
 * Passes parameter edits and restart notices from EditorLink to the host's component handler,
 * either through a bounded queue that flush empties or directly through deliver_now. EditorLink
 * updates the shared controls first and then sends the matching message, and its direct-delivery
 * flag picks the route. The closed flag gates both routes, so from shutdown until reopen new
 * messages are turned away. Code that calls the handler or an editor first copies or swaps what it
 * needs under a lock and then works on its own copy.
 */
#include "plugin/host_bridge.hpp"

#include "plugin/editor_host.hpp"

#include <mutex>
#include <utility>

namespace tv::plugin {

void HostMessage::deliver(vst3::IComponentHandler& handler, const HostMessage& m) {
    switch (m.kind) {
        case HostMessageKind::BeginEdit: handler.beginEdit(m.id); break;
        case HostMessageKind::PerformEdit: handler.performEdit(m.id, m.value); break;
        case HostMessageKind::EndEdit: handler.endEdit(m.id); break;
        case HostMessageKind::RestartComponent: handler.restartComponent(vst3::kLatencyChanged); break;
        case HostMessageKind::ParamValuesChanged: handler.restartComponent(vst3::kParamValuesChanged); break;
    }
}

HostBridge::HostBridge() = default;

// Gives back the reference taken in set_component_handler, unless shutdown has already done so and
// left the pointer null.
HostBridge::~HostBridge() {
    if (handler_ != nullptr) handler_->release();
}

void HostBridge::queue(const HostMessage& message) {
    std::lock_guard lock(queue_lock_);
    // Checked under the lock: shutdown empties the queue after setting the flag,
    // so nothing can slip in behind it.
    if (closed()) return;
    // With 4096 messages waiting, the front one goes before the new one is added, so the size
    // stays at 4096. The flag is a single bool, so several dropped restarts become one at the next
    // flush.
    if (queue_.size() >= max_queued) {
        if (queue_.front().kind == HostMessageKind::RestartComponent) restart_dropped_ = true;
        queue_.pop_front();
    }
    queue_.push_back(message);
}

void HostBridge::deliver_now(const HostMessage& message) {
    if (closed()) return;
    vst3::IComponentHandler* handler = nullptr;
    {
        // The extra reference keeps the handler alive during the call: once the lock is released,
        // set_component_handler or shutdown on another thread may give up the bridge's own
        // reference.
        std::lock_guard lock(handler_lock_);
        handler = handler_;
        if (handler != nullptr) handler->addRef();
    }
    if (handler == nullptr) return;
    HostMessage::deliver(*handler, message);
    handler->release();
}

void HostBridge::flush() {
    std::deque<HostMessage> messages;
    bool restart = false;
    {
        std::lock_guard lock(queue_lock_);
        // Taking the whole batch in one swap keeps its order and lets other threads go on queueing
        // during delivery; what they add waits for the next flush. The restart flag is taken under
        // the same lock so that it belongs to this batch.
        messages.swap(queue_);
        restart = std::exchange(restart_dropped_, false);
    }
    if (closed()) return;
    vst3::IComponentHandler* handler = nullptr;
    {
        std::lock_guard lock(handler_lock_);
        handler = handler_;
        if (handler != nullptr) handler->addRef();
    }
    // The batch has already left the queue, so without a handler its messages are discarded, not
    // kept for a handler set later.
    if (handler == nullptr) return;
    // The dropped restart was older than everything still queued.
    if (restart) HostMessage::deliver(*handler, HostMessage::restart());
    for (const HostMessage& m : messages) {
        // Checked again before each message because shutdown may come while the handler is being
        // called; the rest of the batch is then dropped.
        if (closed()) break;
        HostMessage::deliver(*handler, m);
    }
    handler->release();
}

vst3::tresult HostBridge::set_component_handler(vst3::IComponentHandler* handler) {
    // While the bridge is closed a handler counts as null, so the call only clears the slot and
    // takes no new reference.
    if (closed()) handler = nullptr;
    // The new reference is taken before the old one is released, so setting the same handler again
    // cannot let its count reach zero in between.
    if (handler != nullptr) handler->addRef();
    vst3::IComponentHandler* old = nullptr;
    {
        std::lock_guard lock(handler_lock_);
        old = std::exchange(handler_, handler);
    }
    if (old != nullptr) old->release();
    return vst3::kResultOk;
}

void HostBridge::register_view(std::weak_ptr<EditorHost> view) {
    std::lock_guard lock(views_lock_);
    // Views closed long ago leave expired entries; drop them so the list stays small.
    std::erase_if(views_, [](const std::weak_ptr<EditorHost>& v) { return v.expired(); });
    views_.push_back(std::move(view));
}

void HostBridge::shutdown() {
    // The flag goes up before anything is torn down, so messages sent while the editors close are
    // refused. The queue is emptied after that, and the handler is released last. A second call
    // finds nothing left to close or release.
    closed_.store(true, std::memory_order_release);
    std::vector<std::weak_ptr<EditorHost>> views;
    {
        std::lock_guard lock(views_lock_);
        views.swap(views_);
    }
    for (auto& weak : views) {
        // A view that has already been destroyed fails to lock and is skipped; otherwise the
        // shared pointer keeps it alive until close_editor returns.
        if (auto view = weak.lock()) view->close_editor();
    }
    {
        std::lock_guard lock(queue_lock_);
        queue_.clear();
        restart_dropped_ = false;
    }
    vst3::IComponentHandler* old = nullptr;
    {
        std::lock_guard lock(handler_lock_);
        old = std::exchange(handler_, nullptr);
    }
    if (old != nullptr) old->release();
}

std::vector<HostMessage> HostBridge::queued_messages() const {
    std::lock_guard lock(queue_lock_);
    return {queue_.begin(), queue_.end()};
}

std::string_view host_format_name() { return "VST3"; }

EditorLink::EditorLink(std::shared_ptr<ControlsShared> controls, std::shared_ptr<HostBridge> bridge)
    : controls_(std::move(controls)), bridge_(std::move(bridge)) {}

EditorSnapshot EditorLink::snapshot() { return controls_->editor_snapshot(); }

std::uint32_t EditorLink::latency() const { return controls_->latency(); }

// The fields are read one after another, so they may come from slightly different moments; the
// result is meant for comparison with an earlier one.
EditorWatch EditorLink::watch() const {
    EditorWatch w;
    w.values_generation = controls_->values_generation();
    w.host_loads = controls_->host_loads();
    w.sample_rate = controls_->sample_rate();
    w.latency = controls_->latency();
    w.levels = shown_meter_levels(controls_->meters());
    w.processed_blocks = controls_->processed_blocks();
    return w;
}

void EditorLink::set_parameter(std::uint32_t id, float value) {
    // The controls get the value before the host is told, so the notification never runs ahead of
    // the change.
    controls_->set_param(id, value);
    send(HostMessage::perform_edit(id, static_cast<double>(value)));
}

void EditorLink::begin_edit(std::uint32_t id) { send(HostMessage::begin_edit(id)); }

void EditorLink::end_edit(std::uint32_t id) { send(HostMessage::end_edit(id)); }

std::uint64_t EditorLink::attach_counter() const { return attach_counter_.load(std::memory_order_relaxed); }

void EditorLink::apply_rack(const engine::RackState& rack) {
    // The host hears of a new rack only when set_rack returns true, and then as a latency change.
    if (controls_->set_rack(rack)) send(HostMessage::restart());
}

void EditorLink::load_cabinet_ir(engine::SharedImpulse impulse) { controls_->load_cabinet_ir(std::move(impulse)); }

std::string_view EditorLink::host_format_name() const { return plugin::host_format_name(); }

void EditorLink::note_attach() {
    attach_counter_.fetch_add(1, std::memory_order_relaxed);
    // Each attach goes back to queueing, so an editor that wants direct delivery has to ask for it
    // after this call.
    direct_delivery_.store(false, std::memory_order_relaxed);
}

void EditorLink::send(const HostMessage& message) {
    if (direct_delivery_.load(std::memory_order_relaxed)) {
        bridge_->deliver_now(message);
    } else {
        bridge_->queue(message);
    }
}

}  // namespace tv::plugin
