#pragma once

#include "plugin/editor_session.hpp"
#include "plugin/host_bridge.hpp"
#include "plugin/plugin_mutex.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tv::plugin {

class EditorHost;

// Registered with the host's run loop while an editor is open; every tick hands
// the editor's queued edits to the host on its interface thread, then lets the editor
// know whether the plug-in's state has something new to show.
class EditorTimer final : public vst3::ITimerHandler {
public:
    static constexpr vst3::TimerInterval interval_ms = 16;

    // One reference owned by the caller.
    static EditorTimer* create(std::shared_ptr<HostBridge> bridge, std::weak_ptr<EditorHost> host = {});

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    void onTimer() override;

private:
    EditorTimer(std::shared_ptr<HostBridge> bridge, std::weak_ptr<EditorHost> host)
        : bridge_(std::move(bridge)), host_(std::move(host)) {}
    ~EditorTimer() = default;

    std::atomic<std::int64_t> refs_{1};
    std::shared_ptr<HostBridge> bridge_;
    std::weak_ptr<EditorHost> host_;
};

// What a view and the bridge share about one view's editor: the host's frame, the
// open session and the run-loop timer. Each field has its own lock, because the
// bridge may close the editor from the component while the view is in a call;
// no lock is held while the host or the editor thread is waited on.
class EditorHost : public std::enable_shared_from_this<EditorHost> {
public:
    EditorHost() = default;
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Keeps a reference to the new frame (may be null) and releases the old one.
    void set_frame(vst3::IPlugFrame* frame);
    // The frame with an added reference for the caller, or null.
    vst3::IPlugFrame* frame();
    void release_frame();

    bool has_session() const;
    // Stores the session unless another one got there first or the bridge has
    // closed meanwhile; a session not stored is closed. True when stored.
    bool install_session(std::unique_ptr<EditorSession> session, const HostBridge& bridge);
    // Sends to the open session, if there is one.
    void send_event(const EditorEvent& event);
    void close_session();
    // A tick of the host's timer for the open session, if there is one.
    void tick();

    // Registers a fresh timer with the frame's run loop (when the frame has one),
    // replacing and unregistering any earlier registration.
    void register_timer(const std::shared_ptr<HostBridge>& bridge);
    void unregister_timer();
    bool timer_registered() const;

    // Timer unregistered, then the session closed, then the frame released.
    void close_editor();

private:
    struct TimerRegistration {
        vst3::IRunLoop* run_loop = nullptr;
        EditorTimer* timer = nullptr;
    };
    static void drop(TimerRegistration registration);

    mutable PluginMutex frame_lock_;
    vst3::IPlugFrame* frame_ = nullptr;
    mutable PluginMutex session_lock_;
    std::unique_ptr<EditorSession> session_;
    mutable PluginMutex timer_lock_;
    TimerRegistration timer_;
};

}  // namespace tv::plugin
