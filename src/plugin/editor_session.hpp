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

    EditorChannel();
    ~EditorChannel();
    EditorChannel(const EditorChannel&) = delete;
    EditorChannel& operator=(const EditorChannel&) = delete;

    // False when the receiving thread has ended (the event is dropped).
    bool send(const EditorEvent& event);
    std::optional<EditorEvent> try_receive();
    // Waits at most the timeout for an event; none when none came or the sender is gone.
    std::optional<EditorEvent> receive_for(std::chrono::nanoseconds timeout);
    bool sender_gone() const;
    void drop_sender();
    void drop_receiver();

    bool closed() const { return closed_.load(std::memory_order_acquire); }
    void mark_closed();

    // Readable (an eventfd) after wake() until take_wake(): the editor waits on it beside its
    // window's events. -1 when none could be made; the editor then looks for changes itself.
    int wake_fd() const { return wake_fd_; }
    // Never blocks: the counter saturates, and a full one is readable already.
    void wake();
    void take_wake();
    // Once the host's timer has ticked, changes of the plug-in's state wake the editor.
    void note_ticking() { ticking_.store(true, std::memory_order_release); }
    bool ticking() const { return wake_fd_ >= 0 && ticking_.load(std::memory_order_acquire); }
    // Set by the editor while nothing of its window can be seen: changes of the state wake
    // it no more (it draws whole once shown), events and the close still do.
    void set_hidden(bool hidden) { hidden_.store(hidden, std::memory_order_release); }
    bool hidden() const { return hidden_.load(std::memory_order_acquire); }

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    std::deque<EditorEvent> events_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<bool> ticking_{false};
    std::atomic<bool> hidden_{false};
    int wake_fd_ = -1;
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
    // A tick of the host's timer, on its interface thread: wakes the editor when it may have
    // something new to show (a value, a rack, the host starting or stopping the audio at
    // once; levels that moved at most every 33 ms).
    void tick();

    static constexpr std::chrono::milliseconds moving_levels_interval{33};
    // No block for this long: the host stopped the audio.
    static constexpr std::chrono::milliseconds host_stopped_after{250};

private:
    EditorSession() = default;

    std::shared_ptr<EditorLink> link_;
    std::optional<EditorWatch> watched_;
    std::chrono::steady_clock::time_point levels_woken_at_{};
    std::chrono::steady_clock::time_point blocks_moved_at_{};
    bool levels_pending_ = false;
    bool host_running_ = false;

    std::shared_ptr<EditorChannel> channel_;
    bool sender_present_ = true;
    std::thread thread_;
};

}  // namespace tv::plugin
