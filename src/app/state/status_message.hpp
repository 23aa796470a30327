#pragma once

#include <cstdint>
#include <string>

namespace tv::app {

// Kinds of status-line messages: a Notice clears itself, Alert and Warning stay.
enum class StatusKind : std::uint8_t { Notice = 0, Alert = 1, Warning = 2 };

// Where operations that report to the user post their messages (the status line).
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void post(StatusKind kind, std::string text) = 0;
};

}  // namespace tv::app
