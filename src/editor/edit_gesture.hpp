#pragma once

#include "plugin/parameter_address.hpp"

#include <cstdint>
#include <optional>

namespace tv::editor {

class EditorLinkPort;

// The host edit gesture in progress: hosts record automation and undo between a begin
// and an end, so every perform is framed by them and never two gestures overlap.
class EditGesture {
public:
    // A single change: inside an open gesture on the same parameter, a perform; otherwise
    // the open gesture ends and a begin, perform, end follows.
    void one_shot(EditorLinkPort& link, const plugin::ParameterAddress& address, float plain);
    void one_shot_normalized(EditorLinkPort& link, std::uint16_t id, float normalized);
    // A drag starts: the gesture opens on the parameter (ending any other one).
    void begin_drag(EditorLinkPort& link, const plugin::ParameterAddress& address);
    // A drag ends: closes the gesture when it is open on the parameter.
    void end_drag(EditorLinkPort& link, const plugin::ParameterAddress& address);
    // Ends an open gesture (the editor closes).
    void release(EditorLinkPort& link);

    std::optional<std::uint16_t> open_id() const { return open_; }

private:
    std::optional<std::uint16_t> open_;
};

}  // namespace tv::editor
