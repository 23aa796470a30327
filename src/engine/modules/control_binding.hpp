#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"

#include <cstddef>
#include <string_view>

namespace tv::engine {

// The control at a position of a kind's row, by the rule of read_control: an "off at
// default" control sitting exactly on its default reads 0.
inline float read_control_at(ControlValues values, const ControlDescriptor& descriptor, std::size_t index) {
    const float value = values[index];
    if (descriptor.off_at_default && value == descriptor.default_value) return 0.0f;
    return value;
}

// One control of a kind, looked up in the kind's catalogue row once, when the module is
// built, so that applying a rack reads a slot instead of searching keys. Reads follow
// the rule of read_control: a key the kind does not have reads 0, and an "off at
// default" control sitting exactly on its default reads 0.
class BoundControl {
public:
    BoundControl(ModuleKind kind, std::string_view key);

    float read(ControlValues values) const {
        return descriptor_ != nullptr ? read_control_at(values, *descriptor_, index_) : 0.0f;
    }
    // A choice: rounded half away from zero, then clamped to the control's labels.
    std::size_t choice(ControlValues values) const;
    // Whether the kind has the control at all.
    bool bound() const { return descriptor_ != nullptr; }

private:
    std::size_t index_ = 0;
    const ControlDescriptor* descriptor_ = nullptr;
};

}  // namespace tv::engine
