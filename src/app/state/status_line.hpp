#pragma once

#include "app/state/monotonic_clock.hpp"
#include "app/state/status_message.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

// The program's one status message. A Notice clears itself once more than 6 s have
// passed since it was set; an Alert or a Warning stays until replaced.
// Within a batch (one frame's actions, one session sync) a Notice never replaces an
// Alert or a Warning: the two read together, the failure first, as "{failure} — {notice}".
class StatusLine : public StatusSink {
public:
    static constexpr std::chrono::seconds notice_lifetime{6};
    static constexpr std::string_view joiner = " \u2014 ";

    explicit StatusLine(MonotonicClock clock = system_monotonic_clock()) : clock_(std::move(clock)) {}

    void post(StatusKind kind, std::string text) override;

    const std::optional<std::string>& text() const { return text_; }
    StatusKind kind() const { return kind_; }
    std::optional<MonotonicInstant> set_at() const { return set_at_; }

    // Batches nest; the outermost one decides.
    void begin_batch();
    void end_batch();

private:
    friend void expire_status_message(StatusLine& line);

    MonotonicClock clock_;
    std::optional<std::string> text_;
    std::optional<MonotonicInstant> set_at_;
    StatusKind kind_ = StatusKind::Notice;
    int batch_depth_ = 0;
    // What this batch posted so far: its last failure and its last notice.
    std::optional<std::string> batch_failure_;
    std::optional<std::string> batch_notice_;
    StatusKind batch_failure_kind_ = StatusKind::Alert;
};

// Holds a batch of the status line open for its scope.
class StatusBatch {
public:
    explicit StatusBatch(StatusLine& line) : line_(line) { line_.begin_batch(); }
    ~StatusBatch() { line_.end_batch(); }
    StatusBatch(const StatusBatch&) = delete;
    StatusBatch& operator=(const StatusBatch&) = delete;

private:
    StatusLine& line_;
};

// Replaces the message and stamps it with the clock.
void set_status_message(StatusLine& line, StatusKind kind, std::string text);
void set_status_message_str(StatusLine& line, StatusKind kind, std::string_view text);
// Removes a Notice older than 6 s; other kinds stay.
void expire_status_message(StatusLine& line);
// The message after expiry, or none.
std::optional<std::string> current_status_message(StatusLine& line);

}  // namespace tv::app
