#pragma once

#include <cstdint>
#include <string>

namespace tv::engine {

// The error of every start operation of live audio: a kind and a text. The audio layer
// makes it, the app shows it.
struct AudioError {
    enum class Kind : std::uint8_t { DeviceNotFound, StreamStart, Backend };
    Kind kind = Kind::Backend;
    std::string text;

    // "no audio device matches `...`", "audio stream could not start: ..." or
    // "audio device reported: ...".
    std::string display() const {
        switch (kind) {
            case Kind::DeviceNotFound: return "no audio device matches `" + text + "`";
            case Kind::StreamStart: return "audio stream could not start: " + text;
            case Kind::Backend: break;
        }
        return "audio device reported: " + text;
    }

    bool operator==(const AudioError&) const = default;
};

}  // namespace tv::engine
