/*
 * Keeps one status message with its kind and time stamp. A post replaces the message, but within a
 * batch the last failure and the last notice are remembered and shown joined. Expiry needs no
 * timer: it happens when the message is asked for or expire_status_message runs.
 */
#include "app/state/status_line.hpp"

#include <utility>

namespace tv::app {

void StatusLine::post(StatusKind kind, std::string text) {
    if (batch_depth_ > 0) {
        if (kind == StatusKind::Notice) {
            // Copied, not moved: without a failure to join, text itself is shown below.
            batch_notice_ = text;
        } else {
            batch_failure_ = text;
            batch_failure_kind_ = kind;
        }
        if (batch_failure_ && batch_notice_) {
            text = *batch_failure_ + std::string(joiner) + *batch_notice_;
            kind = batch_failure_kind_;  // the failure's kind stays: it does not fade
        }
    }
    text_ = std::move(text);
    kind_ = kind;
    set_at_ = clock_();
}

void StatusLine::begin_batch() {
    // A nested batch keeps what the outer one has collected.
    if (batch_depth_++ > 0) return;
    batch_failure_.reset();
    batch_notice_.reset();
}

void StatusLine::end_batch() {
    if (batch_depth_ > 0) --batch_depth_;
}

void set_status_message(StatusLine& line, StatusKind kind, std::string text) { line.post(kind, std::move(text)); }

void set_status_message_str(StatusLine& line, StatusKind kind, std::string_view text) {
    line.post(kind, std::string(text));
}

void expire_status_message(StatusLine& line) {
    if (!line.text_ || line.kind_ != StatusKind::Notice || !line.set_at_) return;
    if (line.clock_() - *line.set_at_ > StatusLine::notice_lifetime) line.text_.reset();
}

std::optional<std::string> current_status_message(StatusLine& line) {
    expire_status_message(line);
    return line.text();
}

}  // namespace tv::app
