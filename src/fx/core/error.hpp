#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "fx/core/storage.hpp"

namespace tv::fx {

// The error of graph compilation. It has a debug form only: callers that show
// something to a user translate the kind themselves.
class GraphError {
public:
    enum class Kind {
        Storage,             // payload: LayoutError
        Resource,            // payload: ResourceError (never produced by compilation)
        Invalid,             // payload: text
        TooLarge,            // node count, connection count, history budget
        UnsupportedVersion,  // document version or a node's minimum version
        InvalidSampleRate,   // not finite or outside 8000..384000 Hz
        UnequalChannels,     // never produced by compilation
    };

    static GraphError storage(LayoutError e) { return GraphError(Kind::Storage, e); }
    static GraphError resource(ResourceError e) {
        GraphError g(Kind::Resource);
        g.resource_ = e;
        return g;
    }
    static GraphError invalid(std::string text) {
        GraphError g(Kind::Invalid);
        g.text_ = std::move(text);
        return g;
    }
    static GraphError too_large() { return GraphError(Kind::TooLarge); }
    static GraphError unsupported_version() { return GraphError(Kind::UnsupportedVersion); }
    static GraphError invalid_sample_rate() { return GraphError(Kind::InvalidSampleRate); }
    static GraphError unequal_channels() { return GraphError(Kind::UnequalChannels); }

    Kind kind() const { return kind_; }
    LayoutError layout_error() const { return layout_; }
    const ResourceError& resource_error() const { return resource_; }
    const std::string& text() const { return text_; }  // empty unless Invalid

    // Variant name with its payload, e.g. Invalid("graph contains a cycle").
    std::string debug_string() const;

    friend bool operator==(const GraphError&, const GraphError&) = default;

private:
    explicit GraphError(Kind k, LayoutError e = LayoutError::CapacityOverflow) : kind_(k), layout_(e) {}

    Kind kind_;
    LayoutError layout_;
    ResourceError resource_;
    std::string text_;
};

inline void PrintTo(const GraphError& e, std::ostream* os) { *os << e.debug_string(); }

}  // namespace tv::fx
