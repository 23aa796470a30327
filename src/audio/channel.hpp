#pragma once

// A multi-producer single-consumer channel between worker threads (never the
// audio thread: it locks). Capacity 0 is a rendezvous: a send returns once the
// receiver has taken the value. Capacity n holds up to n values; `unbounded()`
// never makes a sender wait. Either end notices when the other is gone: a send
// to a dropped receiver fails, and a receive from a channel whose senders are
// all gone reports Closed once it is empty.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv::audio {

namespace detail {

template <typename T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;  // room freed, value taken, or receiver gone
    std::deque<T> queue;
    std::size_t capacity = 0;
    std::uint64_t pushed = 0;  // values ever queued
    std::uint64_t taken = 0;   // values ever received
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

enum class RecvStatus : std::uint8_t { Value, Timeout, Closed };

template <typename T>
struct Received {
    RecvStatus status = RecvStatus::Closed;
    std::optional<T> value;
};

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { release(); }

    // Waits for room (capacity 0: until the receiver took it). False, with
    // the value dropped, when the receiver is gone.
    bool send(T value) {
        if (!core_) return false;
        std::unique_lock lock(core_->mutex);
        core_->writable.wait(lock, [&] {
            return !core_->receiver_alive || core_->capacity == 0 || core_->queue.size() < core_->capacity;
        });
        if (!core_->receiver_alive) return false;
        core_->queue.push_back(std::move(value));
        const std::uint64_t ticket = ++core_->pushed;
        core_->readable.notify_one();
        if (core_->capacity == 0) {
            core_->writable.wait(lock, [&] { return core_->taken >= ticket || !core_->receiver_alive; });
            return core_->taken >= ticket;
        }
        return true;
    }

    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

    // Drops this end now (as the destructor would).
    void close() { release(); }

private:
    void release() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            if (--core_->senders == 0) core_->readable.notify_all();
        }
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Waits without a time limit; none once closed and empty.
    std::optional<T> recv() {
        if (!core_) return std::nullopt;
        std::unique_lock lock(core_->mutex);
        core_->readable.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop_locked();
    }

    Received<T> recv_for(std::chrono::nanoseconds timeout) {
        if (!core_) return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(core_->mutex);
        bool ready = core_->readable.wait_for(lock, timeout,
                                              [&] { return !core_->queue.empty() || core_->senders == 0; });
        if (!ready) return {RecvStatus::Timeout, std::nullopt};
        auto v = pop_locked();
        if (!v) return {RecvStatus::Closed, std::nullopt};
        return {RecvStatus::Value, std::move(v)};
    }

    Received<T> try_recv() { return recv_for(std::chrono::nanoseconds(0)); }

    void close() { release(); }

private:
    std::optional<T> pop_locked() {
        if (core_->queue.empty()) return std::nullopt;
        std::optional<T> v(std::move(core_->queue.front()));
        core_->queue.pop_front();
        ++core_->taken;
        core_->writable.notify_all();
        return v;
    }

    void release() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->queue.clear();
            core_->writable.notify_all();
        }
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;

    // Capacity 0 is a rendezvous.
    static Channel bounded(std::size_t capacity) {
        auto core = std::make_shared<detail::ChannelCore<T>>();
        core->capacity = capacity;
        return Channel{Sender<T>(core), Receiver<T>(core)};
    }

    static Channel unbounded() { return bounded(std::numeric_limits<std::size_t>::max()); }
};

}  // namespace tv::audio
