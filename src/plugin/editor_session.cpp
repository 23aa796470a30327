/*
 * Runs an editor window on a thread of its own and wakes it when there is something to handle. The
 * window comes from a process-wide hook, without which no session opens. Events cross to the
 * window's thread through a bounded queue, while an eventfd gives that thread a descriptor it can
 * poll. Ticks compare snapshots of the plug-in's state to decide on a wake. Closing marks the
 * channel, queues a last event, drops the sending end and joins the thread.
 */
#include "plugin/editor_session.hpp"

#include "common/thread_name.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace tv::plugin {
namespace {

struct HookSlot {
    std::mutex m;
    std::shared_ptr<const EditorWindowHook> hook;
};

HookSlot& hook_slot() {
    static HookSlot slot;
    return slot;
}

// The shared copy lets the hook be called without the lock and keeps it alive if the slot is
// cleared meanwhile.
std::shared_ptr<const EditorWindowHook> current_hook() {
    HookSlot& slot = hook_slot();
    std::lock_guard lock(slot.m);
    return slot.hook;
}

}  // namespace

// Non-blocking, so neither a wake on a full counter nor a read with no wake pending can stall. If
// creation fails the descriptor is negative, and waking and reading do nothing.
EditorChannel::EditorChannel() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EditorChannel::~EditorChannel() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void EditorChannel::wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    // EAGAIN: the counter is full, so the descriptor is readable anyway.
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void EditorChannel::take_wake() {
    if (wake_fd_ < 0) return;
    std::uint64_t count = 0;
    // One read resets the whole counter, so three wakes before it are taken together. With none
    // pending it fails with EAGAIN, which ends the loop.
    while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void EditorChannel::mark_closed() {
    // Set before the wake, so a thread roused by it finds the channel closed.
    closed_.store(true, std::memory_order_release);
    wake();
}

bool EditorChannel::send(const EditorEvent& event) {
    {
        std::unique_lock lock(m_);
        // A full queue blocks the sender until an event is taken or the receiver leaves; in the
        // latter case the event is not queued and the result is false.
        changed_.wait(lock, [&] { return events_.size() < capacity || receiver_gone_; });
        if (receiver_gone_) return false;
        events_.push_back(event);
        changed_.notify_all();
    }
    wake();
    return true;
}

std::optional<EditorEvent> EditorChannel::try_receive() {
    std::lock_guard lock(m_);
    if (events_.empty()) return std::nullopt;
    const EditorEvent event = events_.front();
    events_.pop_front();
    changed_.notify_all();
    return event;
}

std::optional<EditorEvent> EditorChannel::receive_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m_);
    changed_.wait_for(lock, timeout, [&] { return !events_.empty() || sender_gone_; });
    // Events still queued are delivered even after the sender has gone. An empty result means a
    // timeout or a departed sender, and sender_gone tells which.
    if (events_.empty()) return std::nullopt;
    const EditorEvent event = events_.front();
    events_.pop_front();
    changed_.notify_all();
    return event;
}

bool EditorChannel::sender_gone() const {
    std::lock_guard lock(m_);
    return sender_gone_;
}

void EditorChannel::drop_sender() {
    {
        std::lock_guard lock(m_);
        sender_gone_ = true;
        changed_.notify_all();
    }
    wake();
}

void EditorChannel::drop_receiver() {
    std::lock_guard lock(m_);
    receiver_gone_ = true;
    events_.clear();
    // Lets go of a sender blocked on a full queue, which then returns false.
    changed_.notify_all();
}

bool register_editor_window_hook(EditorWindowHook hook) {
    if (!hook) return false;
    HookSlot& slot = hook_slot();
    std::lock_guard lock(slot.m);
    // The first hook registered stays; a later one is refused.
    if (slot.hook) return false;
    slot.hook = std::make_shared<const EditorWindowHook>(std::move(hook));
    return true;
}

bool editor_window_hook_registered() { return current_hook() != nullptr; }

void clear_editor_window_hook_for_test() {
    HookSlot& slot = hook_slot();
    std::lock_guard lock(slot.m);
    slot.hook.reset();
}

std::unique_ptr<EditorSession> EditorSession::open(std::shared_ptr<EditorLink> link, const EditorParent& parent,
                                                   std::uint32_t width, std::uint32_t height, float scale) {
    const auto hook = current_hook();
    if (!hook || !link) return nullptr;
    // A zero side becomes 1, so 0 by 300 opens as 1 by 300.
    EditorStart start{parent, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), scale,
                      link->attach_counter()};
    std::unique_ptr<EditorWindow> window = (*hook)(link);
    if (!window) return nullptr;

    std::unique_ptr<EditorSession> session(new EditorSession());
    session->channel_ = std::make_shared<EditorChannel>();
    session->link_ = link;
    try {
        // The thread shares ownership of the channel, so the channel outlives the session if the
        // thread is detached.
        session->thread_ = std::thread([channel = session->channel_, window = std::move(window), start]() mutable {
            set_current_thread_name("tessarvolind-editor-" + std::to_string(start.editor_number));
            try {
                if (!channel->closed()) window->run(*channel, start);
            } catch (...) {
                // A failing editor ends only its own thread.
            }
            // Reached after a normal end and after an exception alike. The window is destroyed on
            // the thread that ran it, before the receiving end is dropped.
            window.reset();
            channel->drop_receiver();
        });
    } catch (const std::system_error&) {
        // The session's destructor runs here and finds no thread to join.
        return nullptr;
    }
    return session;
}

EditorSession::~EditorSession() { close(); }

void EditorSession::tick() {
    if (!sender_present_ || !link_) return;
    const EditorWatch now = link_->watch();
    const auto clock_now = std::chrono::steady_clock::now();
    // The first tick has no earlier snapshot to compare with, so it counts as a change.
    bool wake = !watched_;
    if (watched_) {
        const EditorWatch& last = *watched_;
        if (now.processed_blocks != last.processed_blocks) blocks_moved_at_ = clock_now;
        // The host starts or stops the audio: blocks begin to come, or none came for a while.
        const bool running = blocks_moved_at_ != std::chrono::steady_clock::time_point{} &&
                             clock_now - blocks_moved_at_ < host_stopped_after;
        // A moving block count alone does not ask for a wake, as it changes constantly during
        // playback; only the switch between running and stopped does.
        wake = now.values_generation != last.values_generation || now.host_loads != last.host_loads ||
               now.sample_rate != last.sample_rate || now.latency != last.latency || running != host_running_;
        host_running_ = running;
        if (now.levels != last.levels) levels_pending_ = true;
    }
    // Level changes are rationed: three within one interval ask for a single wake, and one that
    // comes too early stays pending until a later tick.
    if (levels_pending_ && clock_now - levels_woken_at_ >= moving_levels_interval) {
        levels_pending_ = false;
        levels_woken_at_ = clock_now;
        wake = true;
    }
    watched_ = now;
    channel_->note_ticking();
    if (wake && !channel_->hidden()) channel_->wake();
}

void EditorSession::send_event(const EditorEvent& event) {
    // Marked before the send, which may block on a full queue, so the window's thread can notice
    // the close without first reaching the event.
    if (event.kind == EditorEventKind::Close) channel_->mark_closed();
    if (sender_present_) channel_->send(event);
}

void EditorSession::close() {
    channel_->mark_closed();
    // Close can run again from the destructor; the exchange lets only the first call send the
    // event and drop the sender.
    if (std::exchange(sender_present_, false)) {
        channel_->send(EditorEvent::close());
        channel_->drop_sender();
    }
    if (thread_.joinable()) {
        // Never reached from the editor's own thread in this plug-in; joining itself would hang.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

}  // namespace tv::plugin
