#pragma once

// A worker thread that runs until a stop message arrives (or its stop channel
// closes) and is joined when stopped. Its body catches everything: a worker
// always ends in its own report, never in std::terminate.

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "common/channel.hpp"
#include "audio/alsa/thread_name.hpp"
#include "common/result.hpp"

namespace tv::audio {

using StopMessage = std::monostate;

class StreamWorker {
public:
    StreamWorker(Sender<StopMessage> stop, std::thread thread) : stop_(std::move(stop)), thread_(std::move(thread)) {}
    StreamWorker(StreamWorker&& other) noexcept
        : stop_(std::exchange(other.stop_, std::nullopt)), thread_(std::exchange(other.thread_, std::nullopt)) {}
    StreamWorker& operator=(StreamWorker&& other) noexcept {
        if (this != &other) {
            stop_and_join();
            stop_ = std::exchange(other.stop_, std::nullopt);
            thread_ = std::exchange(other.thread_, std::nullopt);
        }
        return *this;
    }
    ~StreamWorker() { stop_and_join(); }

    // Sends the stop message (a worker that already ended is fine) and joins.
    void stop_and_join() {
        if (stop_) (void)stop_->send(StopMessage{});
        if (thread_ && thread_->joinable()) thread_->join();
        thread_.reset();
    }

    // The two halves of stop_and_join.
    void request_stop() {
        if (stop_) (void)stop_->send(StopMessage{});
    }
    void join() {
        if (thread_ && thread_->joinable()) thread_->join();
        thread_.reset();
    }

    // Gives the thread up without joining it (a start that timed out); the
    // stop channel closes, which ends the worker at its next look.
    void release() {
        stop_.reset();
        if (thread_ && thread_->joinable()) thread_->detach();
        thread_.reset();
    }

private:
    std::optional<Sender<StopMessage>> stop_;
    std::optional<std::thread> thread_;
};

// Starts `body(stop_receiver)` on a thread named `name` (cut to 15 bytes).
// `on_exception` receives the text of anything the body throws.
template <typename Body, typename OnException>
Result<StreamWorker, std::string> spawn_stream_worker(std::string name, Body body, OnException on_exception) {
    auto channel = Channel<StopMessage>::unbounded();
    try {
        std::thread thread([name = std::move(name), body = std::move(body), on_exception = std::move(on_exception),
                            stop = std::move(channel.receiver)]() mutable {
            set_current_thread_name(name);
            try {
                body(stop);
            } catch (const std::exception& e) {
                on_exception(std::string(e.what()));
            } catch (...) {
                on_exception(std::string("unknown exception"));
            }
        });
        return StreamWorker(std::move(channel.sender), std::move(thread));
    } catch (const std::system_error& e) {
        return unexpected(std::string(e.what()));
    }
}

}  // namespace tv::audio
