/*
 * Connects one view's editor to its host: a reference-counted timer ticks on the host's run loop,
 * flushes the bridge and then lets the open session look for something new to show. The frame, the
 * session and the timer registration are each swapped out under their own lock, and released,
 * closed or unregistered once that lock is free. Closing may be repeated, because each step leaves
 * an empty field behind.
 */
#include "plugin/editor_host.hpp"

#include "plugin/host_call.hpp"

#include <limits>
#include <mutex>
#include <utility>

namespace tv::plugin {

using namespace vst3;

EditorTimer* EditorTimer::create(std::shared_ptr<HostBridge> bridge, std::weak_ptr<EditorHost> host) {
    return new EditorTimer(std::move(bridge), std::move(host));
}

tresult EditorTimer::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    if (!same_id(iid, FUnknown::iid) && !same_id(iid, ITimerHandler::iid)) return kNoInterface;
    // The caller receives its own reference, so each successful query needs a matching release.
    addRef();
    *obj = static_cast<ITimerHandler*>(this);
    return kResultOk;
}

uint32 EditorTimer::addRef() {
    const std::int64_t before = refs_.fetch_add(1, std::memory_order_relaxed);
    // A count at its maximum ends the process, since a wrapped count could free the timer while it
    // is in use.
    if (before == std::numeric_limits<std::int64_t>::max()) std::abort();
    return static_cast<uint32>(before + 1);
}

uint32 EditorTimer::release() {
    // Acquire-release order lets the thread that drops the last reference see the other holders'
    // writes before it deletes the timer.
    const std::int64_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return static_cast<uint32>(now);
}

void EditorTimer::onTimer() {
    // A handler call inside the flush may remove the view, which lets go of this
    // timer; the tick's own reference keeps it until the flush is over.
    addRef();
    guarded(0, [&] {
        bridge_->flush();
        // The weak reference keeps a registered timer from holding the editor host alive; the lock
        // holds it just for this tick.
        if (const auto host = host_.lock()) host->tick();
        return 0;
    });
    release();
}

EditorHost::~EditorHost() { close_editor(); }

void EditorHost::set_frame(IPlugFrame* frame) {
    // The new reference is taken before the old one is given up, so setting the same frame again
    // cannot drop its count to zero in between.
    if (frame != nullptr) frame->addRef();
    IPlugFrame* old = nullptr;
    {
        std::lock_guard lock(frame_lock_);
        old = std::exchange(frame_, frame);
    }
    if (old != nullptr) old->release();
}

IPlugFrame* EditorHost::frame() {
    std::lock_guard lock(frame_lock_);
    // Added under the lock, so a concurrent set_frame cannot release the frame between the read
    // and the new reference.
    if (frame_ != nullptr) frame_->addRef();
    return frame_;
}

void EditorHost::release_frame() { set_frame(nullptr); }

bool EditorHost::has_session() const {
    std::lock_guard lock(session_lock_);
    return session_ != nullptr;
}

bool EditorHost::install_session(std::unique_ptr<EditorSession> session, const HostBridge& bridge) {
    {
        std::lock_guard lock(session_lock_);
        // The check and the store share one lock, so of two sessions installed at once only the
        // first is kept.
        if (session_ == nullptr && !bridge.closed()) {
            session_ = std::move(session);
            return true;
        }
    }
    // Joined outside the lock.
    session->close();
    return false;
}

void EditorHost::send_event(const EditorEvent& event) {
    std::lock_guard lock(session_lock_);
    if (session_ != nullptr) session_->send_event(event);
}

void EditorHost::tick() {
    std::lock_guard lock(session_lock_);
    if (session_ != nullptr) session_->tick();
}

void EditorHost::close_session() {
    std::unique_ptr<EditorSession> session;
    {
        std::lock_guard lock(session_lock_);
        session = std::move(session_);
    }
    if (session != nullptr) session->close();
}

void EditorHost::register_timer(const std::shared_ptr<HostBridge>& bridge) {
    TimerRegistration fresh;
    if (IPlugFrame* frame = this->frame()) {
        void* found = nullptr;
        if (frame->queryInterface(reinterpret_cast<const char*>(IRunLoop::iid.data()), &found) == kResultOk &&
            found != nullptr) {
            auto* run_loop = static_cast<IRunLoop*>(found);
            EditorTimer* timer = EditorTimer::create(bridge, weak_from_this());
            if (run_loop->registerTimer(timer, EditorTimer::interval_ms) == kResultOk) {
                // The registration keeps both references, the run loop's from the query and the
                // timer's from create, until drop gives them back.
                fresh = {run_loop, timer};
            } else {
                timer->release();
                run_loop->release();
            }
        }
        frame->release();
    }
    TimerRegistration old;
    {
        std::lock_guard lock(timer_lock_);
        // Without a run loop, or when it refuses the timer, fresh is empty and the swap still
        // takes down the earlier registration.
        old = std::exchange(timer_, fresh);
    }
    drop(old);
}

void EditorHost::unregister_timer() {
    TimerRegistration old;
    {
        std::lock_guard lock(timer_lock_);
        old = std::exchange(timer_, TimerRegistration{});
    }
    drop(old);
}

bool EditorHost::timer_registered() const {
    std::lock_guard lock(timer_lock_);
    return timer_.timer != nullptr;
}

void EditorHost::drop(TimerRegistration registration) {
    if (registration.run_loop == nullptr) return;
    // Unregistered while both references are held, so neither object can go away during the call.
    registration.run_loop->unregisterTimer(registration.timer);
    registration.timer->release();
    registration.run_loop->release();
}

void EditorHost::close_editor() {
    unregister_timer();
    close_session();
    release_frame();
}

}  // namespace tv::plugin
