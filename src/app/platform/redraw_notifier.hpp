#pragma once

#include <memory>
#include <utility>

namespace tv::app {

// What the window's interface context offers to other threads: a request for a new
// frame. Implementations must accept calls from any thread.
class RedrawTarget {
public:
    virtual ~RedrawTarget() = default;
    virtual void request_redraw() = 0;
};

// A copyable callable that asks the window for a new frame as soon as possible; handed
// to the audio session and background jobs. Each copy keeps the target alive. A
// default-constructed notifier does nothing.
class RedrawNotifier {
public:
    RedrawNotifier() = default;
    explicit RedrawNotifier(std::shared_ptr<RedrawTarget> target) : target_(std::move(target)) {}

    void operator()() const {
        if (target_) target_->request_redraw();
    }

private:
    std::shared_ptr<RedrawTarget> target_;
};

inline RedrawNotifier redraw_notifier(std::shared_ptr<RedrawTarget> target) {
    return RedrawNotifier(std::move(target));
}

}  // namespace tv::app
