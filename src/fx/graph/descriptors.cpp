/*
 * Works out the format version a node needs and turns its sparse parameter map into a full list
 * for the compiler. The version depends on the kind and on which ids are present, not on their
 * values. Binding goes through the descriptors, so stored values and defaults take the same path
 * of clamping and adapting to the sample rate.
 */
#include "fx/graph/descriptors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::fx {

namespace {

using K = NodeKindId;

// Parameters that need a later format version than their kind.
std::uint32_t parameter_min_version(NodeKindId kind, std::uint8_t id) {
    const std::uint32_t kind_min = node_kind_info(kind).min_version;
    switch (kind) {
        case K::Echo:
            if (id == 14 || id == 34 || id == 35 || id == 61) return 5;
            break;
        case K::PlateReverb:
            if (id == 14 || id == 34 || id == 35 || id == 42 || id == 62) return 5;
            break;
        case K::StereoBus:
            if (id == 3 || (id >= 210 && id <= 215)) return 18;
            break;
        case K::Compressor:
            if (id == 34 || id == 35 || id == 45 || id == 46 || id == 47 || id == 48 || id == 63 ||
                id == 64 || id == 65) {
                return 5;
            }
            break;
        default:
            break;
    }
    return kind_min;
}

}  // namespace

std::uint32_t node_min_version(const GraphNode& node) {
    // Starting from the kind's own minimum and only taking maxima means a parameter can raise the
    // version but not lower it. A StereoBus that stores id 212 needs at least 18, even if the
    // value equals the default.
    std::uint32_t version = node_kind_info(node.kind.id).min_version;
    for (const auto& [id, value] : node.parameters) {
        version = std::max(version, parameter_min_version(node.kind.id, id));
    }
    return version;
}

Result<std::vector<CompiledParameter>, GraphError> collect_node_parameters(
    const GraphNode& node, std::span<const ParameterDescriptor> descriptors, float sample_rate) {
    std::vector<CompiledParameter> out;
    out.reserve(descriptors.size());
    for (const ParameterDescriptor& d : descriptors) {
        auto found = node.parameters.find(d.id);
        const double value = found != node.parameters.end() ? found->second : d.default_value;
        auto bound = bind_parameter(d, value, sample_rate);
        // The first parameter that fails to bind or adapt ends the collection with its error, so
        // no partial list gets out.
        if (!bound) return tv::unexpected(bound.error());
        auto adapted = adapt_descriptor(d, sample_rate);
        if (!adapted) return tv::unexpected(adapted.error());
        // The echo glides its feedback and mix itself.
        const bool echo_glides_itself = node.kind.id == K::Echo && (d.id == 6 || d.id == 7);
        // Zero smoothing keeps a second glide from being stacked on the echo's own.
        out.push_back(CompiledParameter{*bound, echo_glides_itself ? 0.0 : d.smoothing_ms, *adapted});
    }
    return out;
}

}  // namespace tv::fx
