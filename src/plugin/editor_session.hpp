#pragma once

#include "plugin/editor_parent.hpp"
#include "plugin/host_bridge.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tv::plugin {

enum class EditorEventKind : std::uint8_t { Resize = 0, ContentScale = 1, Focus = 2, Close = 3 };

// A message from the host's interface thread to an editor thread.
struct EditorEvent {
    EditorEventKind kind = EditorEventKind::Close;
    std::uint32_t width = 0;   // Resize, physical pixels
    std::uint32_t height = 0;  // Resize
    float scale = 1.0f;        // ContentScale
    bool focused = false;      // Focus

    static EditorEvent resize(std::uint32_t w, std::uint32_t h) { return {EditorEventKind::Resize, w, h, 1.0f, false}; }
    static EditorEvent content_scale(float f) { return {EditorEventKind::ContentScale, 0, 0, f, false}; }
    static EditorEvent focus(bool on) { return {EditorEventKind::Focus, 0, 0, 1.0f, on}; }
    static EditorEvent close() { return {}; }

    bool operator==(const EditorEvent&) const = default;
};

// The bounded channel from one session to its editor thread, with the shared
// closed flag. A sender waits while 8 events are pending; the editor drains it
// every few milliseconds, and a send to a thread that has ended returns at once.
class EditorChannel {
public:
    static constexpr std::size_t capacity = 8;

    // False when the receiving thread has ended (the event is dropped).
    bool send(const EditorEvent& event);
    std::optional<EditorEvent> try_receive();
    // Waits at most the timeout for an event; none when none came or the sender is gone.
    std::optional<EditorEvent> receive_for(std::chrono::nanoseconds timeout);
    bool sender_gone() const;
    void drop_sender();
    void drop_receiver();

    bool closed() const { return closed_.load(std::memory_order_acquire); }
    void mark_closed() { closed_.store(true, std::memory_order_release); }

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    std::deque<EditorEvent> events_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
    std::atomic<bool> closed_{false};
};

// What an editor thread starts from.
struct EditorStart {
    EditorParent parent;
    std::uint32_t width = 1;   // physical pixels, at least 1
    std::uint32_t height = 1;
    float scale = 1.0f;        // already clamped to 0.5..4
    std::uint64_t editor_number = 0;
};

// One open editor window: its loop runs on the session's worker thread until a
// Close event, the closed flag or the sender's end.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual void run(EditorChannel& events, const EditorStart& start) = 0;
};

// Opens an editor window for a link; an empty result means no editor can be shown.
using EditorWindowHook = std::function<std::unique_ptr<EditorWindow>(std::shared_ptr<EditorLink> link)>;

// The process-wide hook slot: written once (the first registration wins), read
// by every createView and attach.
bool register_editor_window_hook(EditorWindowHook hook);
bool editor_window_hook_registered();
// Empties the slot, so a test can show the plug-in without an editor.
void clear_editor_window_hook_for_test();

// The record a view keeps while its editor is open: the sending end, the closed
// flag and the worker thread "tessarvolind-editor-N".
class EditorSession {
public:
    // None when no hook is registered, the hook gives no window or the worker
    // thread cannot be started.
    static std::unique_ptr<EditorSession> open(std::shared_ptr<EditorLink> link, const EditorParent& parent,
                                               std::uint32_t width, std::uint32_t height, float scale);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // A close event marks the session closed first; nothing is sent once the sender is gone.
    void send_event(const EditorEvent& event);
    // Marks it closed, sends Close if it was still open, drops the sender and
    // waits for the worker thread. A second call does nothing.
    void close();

private:
    EditorSession() = default;

    std::shared_ptr<EditorChannel> channel_;
    bool sender_present_ = true;
    std::thread thread_;
};

}  // namespace tv::plugin
