#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv {

// A channel between threads: values travel whole, in order, from any number of senders
// to one receiver. Bounded channels block a sender while `capacity` values wait;
// capacity 0 is a rendezvous, where a send returns once the receiver has taken the
// value; an unbounded one never blocks. When the receiver goes, sends fail; when the
// last sender goes, the receiver still drains what is queued and then sees the channel
// closed. Not for the audio thread: both ends take a lock.

enum class TrySendStatus : std::uint8_t { Sent, Full, Closed };
enum class RecvStatus : std::uint8_t { Value, Timeout, Closed };

template <typename T>
struct Received {
    RecvStatus status = RecvStatus::Closed;
    std::optional<T> value;
};

namespace channel_detail {

template <typename T>
struct State {
    explicit State(std::optional<std::size_t> limit) : capacity(limit) {}

    std::mutex mutex;
    std::condition_variable readable;  // a value arrived or the last sender left
    std::condition_variable writable;  // room was made or the receiver left
    std::deque<T> queue;
    std::optional<std::size_t> capacity;  // none: unbounded; 0: rendezvous
    std::uint64_t pushed = 0;  // values ever queued
    std::uint64_t taken = 0;   // values ever received
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool rendezvous() const { return capacity == std::size_t{0}; }
    // A rendezvous queue holds the one value being handed over.
    bool full() const { return capacity && queue.size() >= std::max<std::size_t>(*capacity, 1); }
};

}  // namespace channel_detail

template <typename T>
class Receiver;
template <typename T>
struct Channel;

template <typename T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { add_sender(); }
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            release();
            state_ = other.state_;
            add_sender();
        }
        return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Waits while the channel is full (a rendezvous: until the receiver took the value);
    // false, with the value dropped, once the receiver is gone.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        const std::uint64_t ticket = ++state_->pushed;
        state_->readable.notify_one();
        if (state_->rendezvous()) {
            state_->writable.wait(lock, [&] { return state_->taken >= ticket || !state_->receiver_alive; });
            return state_->taken >= ticket;
        }
        return true;
    }

    // Never waits; on a rendezvous it leaves the value without waiting for the take.
    TrySendStatus try_send(T value) {
        if (!state_) return TrySendStatus::Closed;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return TrySendStatus::Closed;
        if (state_->full()) return TrySendStatus::Full;
        state_->queue.push_back(std::move(value));
        ++state_->pushed;
        lock.unlock();
        state_->readable.notify_one();
        return TrySendStatus::Sent;
    }

    bool receiver_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Lets go of this end now, as destruction would.
    void close() { release(); }

private:
    template <typename U>
    friend struct Channel;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void add_sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // The next value; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // The next value if one waits, without blocking.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        return take(lock);
    }

    // Waits at most `timeout` for the next value.
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // Waits at most `timeout`, telling a timeout from a closed channel.
    template <typename Rep, typename Period>
    Received<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->readable.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) return {RecvStatus::Timeout, std::nullopt};
        auto value = take(lock);
        if (!value) return {RecvStatus::Closed, std::nullopt};
        return {RecvStatus::Value, std::move(value)};
    }

    // A receive would not block: a value waits or every sender is gone.
    bool ready() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->queue.empty() || state_->senders == 0;
    }

    // Every sender is gone and nothing is left to receive.
    bool closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

    // Lets go of this end now: queued values are dropped and later sends fail.
    void close() { release(); }

private:
    template <typename U>
    friend struct Channel;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        ++state_->taken;
        lock.unlock();
        // All: a rendezvous sender waits for its own ticket among other senders.
        state_->writable.notify_all();
        return value;
    }

    void release() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// Both ends of a new channel; `auto [tx, rx] = Channel<int>::bounded(4);` works too.
template <typename T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;

    // Holds at most `capacity` waiting values; 0 is a rendezvous.
    static Channel bounded(std::size_t capacity) { return make(capacity); }
    static Channel unbounded() { return make(std::nullopt); }

private:
    static Channel make(std::optional<std::size_t> capacity) {
        auto state = std::make_shared<channel_detail::State<T>>(capacity);
        return Channel{Sender<T>(state), Receiver<T>(state)};
    }
};

}  // namespace tv
