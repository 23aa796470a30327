/*
 * Holds one status message; each post replaces the last and stamps it with the clock. A Notice is
 * dropped only when current_status_message or expire_status_message runs, so text_ can hold an
 * outdated one until then.
 */
#include "app/status_line.hpp"

#include <utility>

namespace tv::app {

void StatusLine::post(StatusKind kind, std::string text) {
    text_ = std::move(text);
    kind_ = kind;
    set_at_ = clock_();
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
