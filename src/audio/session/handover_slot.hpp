#pragma once

#include "audio/session/spsc_ring.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

namespace tv::audio {

// One-value mailbox from a publishing thread (the window thread) to the audio
// thread; the newest published record wins. The audio side never frees: used
// records travel back through a small return ring and the publisher frees them
// on its next publish, so every allocation and every free happens on the
// publishing thread. A record has exactly one owner at any moment: publisher,
// slot, consumer, return ring, publisher again.
template <typename Record>
class HandoverSlot {
    struct Shared {
        explicit Shared(std::size_t return_capacity) : returns(std::max<std::size_t>(return_capacity, 4)) {}
        ~Shared() {
            delete slot.exchange(nullptr, std::memory_order_acq_rel);
            free_returns();
        }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

        void free_returns() {
            Record* used = nullptr;
            while (returns.pop(std::span<Record*>(&used, 1)) == 1) delete used;
        }

        SpscRing<Record*> returns;
        std::atomic<Record*> slot{nullptr};
    };

public:
    // The window thread's end: publishes records and frees the used ones.
    class Publisher {
    public:
        Publisher(Publisher&&) noexcept = default;
        Publisher& operator=(Publisher&&) noexcept = default;

        // Frees every record that came back, then publishes `record`; a record
        // published earlier and never taken is freed unseen.
        void replace(std::unique_ptr<Record> record) {
            shared_->free_returns();
            delete shared_->slot.exchange(record.release(), std::memory_order_acq_rel);
        }

        std::uint64_t return_capacity() const { return shared_->returns.capacity(); }

    private:
        friend class HandoverSlot;
        explicit Publisher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        std::shared_ptr<Shared> shared_;
    };

    // The audio thread's end. Never allocates or frees while the stream runs.
    class Consumer {
    public:
        Consumer(Consumer&& other) noexcept
            : shared_(std::move(other.shared_)), pending_(std::exchange(other.pending_, nullptr)) {}
        Consumer& operator=(Consumer&& other) noexcept {
            if (this != &other) {
                release();
                shared_ = std::move(other.shared_);
                pending_ = std::exchange(other.pending_, nullptr);
            }
            return *this;
        }
        ~Consumer() { release(); }

        // The newest published record, or null when nothing new arrived or a used
        // record is still waiting to go back (so at most one is ever held). The
        // caller owns the record until it hands it to give_back.
        Record* take_newest() {
            if (!retry_give_back()) return nullptr;
            return shared_->slot.exchange(nullptr, std::memory_order_acq_rel);
        }

        // Sends a used record back to the publisher; when the return ring is full
        // it waits as pending and further takes stop until it has gone.
        void give_back(Record* record) {
            if (record == nullptr) return;
            assert(pending_ == nullptr && "take_newest hands out one record at a time");
            if (shared_->returns.push(std::span<Record* const>(&record, 1)) == 0) pending_ = record;
        }

        // True when nothing is pending any more.
        bool retry_give_back() {
            if (pending_ == nullptr) return true;
            if (shared_->returns.push(std::span<Record* const>(&pending_, 1)) == 0) return false;
            pending_ = nullptr;
            return true;
        }

        bool has_pending() const { return pending_ != nullptr; }

        // Takes every newly published record in turn: use(record) then give it back.
        template <typename Use>
        void take_each(Use&& use) {
            while (Record* record = take_newest()) {
                use(*record);
                give_back(record);
            }
        }

    private:
        friend class HandoverSlot;
        explicit Consumer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

        // Runs when the stream is torn down, off the audio callback.
        void release() {
            if (!shared_) return;
            if (!retry_give_back()) delete std::exchange(pending_, nullptr);
            shared_.reset();
        }

        std::shared_ptr<Shared> shared_;
        Record* pending_ = nullptr;
    };

    struct Ends {
        Publisher publisher;
        Consumer consumer;
    };

    // The return ring holds max(return_capacity, 4) rounded up to a power of two.
    static Ends create(std::size_t return_capacity) {
        auto shared = std::make_shared<Shared>(return_capacity);
        return Ends{Publisher(shared), Consumer(shared)};
    }
};

}  // namespace tv::audio
