/*
 * Renders a GraphError as its variant name, with the payload in parentheses for the three kinds
 * that carry one.
 */
#include "fx/core/error.hpp"

namespace tv::fx {

std::string GraphError::debug_string() const {
    switch (kind_) {
        case Kind::Storage: return "Storage(" + to_debug_string(layout_) + ")";
        case Kind::Resource: return "Resource(" + to_debug_string(resource_) + ")";
        case Kind::Invalid: return "Invalid(\"" + text_ + "\")";
        case Kind::TooLarge: return "TooLarge";
        case Kind::UnsupportedVersion: return "UnsupportedVersion";
        case Kind::InvalidSampleRate: return "InvalidSampleRate";
        case Kind::UnequalChannels: return "UnequalChannels";
    }
    // Reached only when kind_ matches no case above.
    return "GraphError";
}

}  // namespace tv::fx
