#pragma once

#include "plugin/host_bridge.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace tv::plugin::test {

// What a host written in C hands over for a reference it has no object for: a
// null. Made here with the null check off, so the sanitized builds can run the
// calls that must refuse it.
template <class T>
[[gnu::no_sanitize("null"), gnu::noinline]] T& null_reference() {
    return *static_cast<T*>(nullptr);
}

// A host stream over bytes. Reads and writes move at most `piece` bytes per call,
// as real hosts may; a failure can be armed for the n-th call.
class FakeStream : public vst3::IBStream {
public:
    explicit FakeStream(std::vector<std::uint8_t> bytes = {}, std::size_t piece = 1 << 30)
        : bytes_(std::move(bytes)), piece_(piece) {}

    vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }

    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override {
        ++calls;
        if (fail_at_call == calls) return vst3::kInternalError;
        const std::size_t left = bytes_.size() - pos_;
        const std::size_t take = std::min({static_cast<std::size_t>(n), left, piece_});
        std::memcpy(buffer, bytes_.data() + pos_, take);
        pos_ += take;
        *got = static_cast<vst3::int32>(take) + over_report;
        largest_read_request = std::max(largest_read_request, static_cast<std::size_t>(n));
        return take < static_cast<std::size_t>(n) ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* put) override {
        ++calls;
        if (fail_at_call == calls) return vst3::kResultFalse;
        const std::size_t take = std::min(static_cast<std::size_t>(n), piece_);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), p, p + take);
        *put = static_cast<vst3::int32>(take) + over_report;
        return vst3::kResultOk;
    }
    vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override { return vst3::kNotImplemented; }
    vst3::tresult tell(vst3::int64* pos) override {
        *pos = static_cast<vst3::int64>(pos_);
        return vst3::kResultOk;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    int calls = 0;
    int fail_at_call = 0;   // 0: never
    vst3::int32 over_report = 0;  // added to every reported count
    std::size_t largest_read_request = 0;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t piece_;
};

// A component handler that records every call and counts its references.
class RecordingHandler : public vst3::IComponentHandler {
public:
    struct Call {
        int method;  // 0 begin, 1 perform, 2 end, 3 restart
        std::uint32_t id;
        double value;
        bool operator==(const Call&) const = default;
    };

    vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++refs; }
    vst3::uint32 release() override { return --refs; }
    vst3::tresult beginEdit(vst3::ParamID id) override { return note({0, id, 0.0}); }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue v) override { return note({1, id, v}); }
    vst3::tresult endEdit(vst3::ParamID id) override { return note({2, id, 0.0}); }
    vst3::tresult restartComponent(vst3::int32 flags) override {
        return note({3, static_cast<std::uint32_t>(flags), 0.0});
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }

    std::atomic<int> refs{1};

private:
    vst3::tresult note(Call c) {
        std::lock_guard lock(m_);
        calls_.push_back(c);
        return vst3::kResultOk;
    }
    mutable std::mutex m_;
    std::vector<Call> calls_;
};

// The host's run loop: keeps the timers registered with it and ticks them on demand.
class FakeRunLoop : public vst3::IRunLoop {
public:
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++refs; }
    vst3::uint32 release() override { return --refs; }
    vst3::tresult registerEventHandler(vst3::IEventHandler*, vst3::FileDescriptor) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler*) override { return vst3::kNotImplemented; }
    vst3::tresult registerTimer(vst3::ITimerHandler* timer, vst3::TimerInterval ms) override {
        ++registrations;
        if (refuse) return vst3::kResultFalse;
        timers.push_back(timer);
        intervals.push_back(ms);
        return vst3::kResultOk;
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler* timer) override {
        ++unregistrations;
        std::erase(timers, timer);
        return vst3::kResultOk;
    }
    void tick() {
        for (auto* t : std::vector<vst3::ITimerHandler*>(timers)) t->onTimer();
    }

    int refs = 1;
    bool refuse = false;
    int registrations = 0;
    int unregistrations = 0;
    std::vector<vst3::ITimerHandler*> timers;
    std::vector<vst3::TimerInterval> intervals;
};

// The host's frame around a view; answers IRunLoop when it has one and records resizes.
class FakeFrame : public vst3::IPlugFrame {
public:
    explicit FakeFrame(FakeRunLoop* run_loop = nullptr) : run_loop_(run_loop) {}

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
        *obj = nullptr;
        if (run_loop_ != nullptr && vst3::same_id(iid, vst3::IRunLoop::iid)) {
            run_loop_->addRef();
            *obj = static_cast<vst3::IRunLoop*>(run_loop_);
            return vst3::kResultOk;
        }
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++refs; }
    vst3::uint32 release() override { return --refs; }
    vst3::tresult resizeView(vst3::IPlugView*, vst3::ViewRect* rect) override {
        resizes.push_back(*rect);
        return vst3::kResultOk;
    }

    int refs = 1;
    std::vector<vst3::ViewRect> resizes;

private:
    FakeRunLoop* run_loop_;
};

}  // namespace tv::plugin::test
