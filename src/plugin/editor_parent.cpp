#include "plugin/editor_parent.hpp"

#include <cstring>

namespace tv::plugin {

std::optional<FrameSurfaceRecord> frame_surface_from_host(const void* parent) {
    if (parent == nullptr) return std::nullopt;
    // The header first: a record that says it is shorter is not read past it.
    std::uint32_t header[2];
    std::memcpy(header, parent, sizeof header);
    if (header[0] != 1 || header[1] < sizeof(FrameSurfaceRecord)) return std::nullopt;
    FrameSurfaceRecord record;
    std::memcpy(&record, parent, sizeof record);
    if (record.present == nullptr || record.poll_events == nullptr || record.wait_events == nullptr ||
        record.set_cursor == nullptr) {
        return std::nullopt;
    }
    return record;
}

}  // namespace tv::plugin
