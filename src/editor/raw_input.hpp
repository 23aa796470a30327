#pragma once

#include "kit/context.hpp"
#include "kit/input.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv::editor {

// Edit commands a window layer reports beside the key that made them; the kit has no
// event for them, so each carries its place in the frame's event list.
enum class EditCommand : std::uint8_t { Copy, Cut };
struct PlacedCommand {
    EditCommand command = EditCommand::Copy;
    std::size_t after_events = 0;  // number of frame events before it
    friend bool operator==(const PlacedCommand&, const PlacedCommand&) = default;
};

// One wheel line in kit scroll points: the kit turns 5 × its 14-point body size into one
// wheel unit of Dear ImGui, and one line of a window system is one such unit.
inline constexpr float points_per_wheel_line = 5.0f * 14.0f;

// What a window layer hands the editor each loop iteration.
struct RawInput {
    kit::FrameInput frame;
    kit::Modifiers modifiers;
    std::optional<bool> focused;  // none when the window layer does not know
    std::vector<PlacedCommand> commands;

    void push(kit::InputEvent event) { frame.events.push_back(std::move(event)); }
    void push(EditCommand command) { commands.push_back({command, frame.events.size()}); }
};

}  // namespace tv::editor
