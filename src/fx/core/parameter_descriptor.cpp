/*
 * Serves the constant parameter rows by kind and fits values and ranges to them. The rows are
 * copied at compile time into one flat array, and spans into it are handed out by kind range.
 * adapt_descriptor narrows a row for a sample rate; check_parameter_value and bind_parameter build
 * on it, while clamp_parameter_value uses the row's own range. There is no mutable state, and bad
 * input comes back as a GraphError or an empty optional.
 */
#include "fx/core/parameter_descriptor.hpp"

#include "fx/core/descriptor_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::fx {

namespace {

using namespace descriptor_rows_data;

constexpr std::size_t row_count = std::size(descriptor_table);

// The table pairs each descriptor with its kind, so a span of bare descriptors cannot point into
// it. This copy keeps the same index order, which kind_ranges and descriptor_row_kind rely on.
constexpr auto descriptors = [] {
    std::array<ParameterDescriptor, row_count> out{};
    for (std::size_t i = 0; i < row_count; ++i) out[i] = descriptor_table[i].descriptor;
    return out;
}();

constexpr std::uint8_t echo_delay_id = 5;

double round_half_away(double v) { return std::round(v); }

}  // namespace

std::span<const ParameterDescriptor> descriptor_rows(NodeKindId id) {
    const KindRange r = kind_ranges[kind_index(id)];
    return std::span<const ParameterDescriptor>(descriptors.data() + r.first, r.count);
}

std::span<const ParameterDescriptor> all_descriptor_rows() { return descriptors; }

// The index is not checked; it must be below the size of all_descriptor_rows().
NodeKindId descriptor_row_kind(std::size_t row_index) { return descriptor_table[row_index].kind; }

std::vector<ParameterDescriptor> parameter_descriptor_table(const NodeKind& kind) {
    std::span<const ParameterDescriptor> rows = descriptor_rows(kind.id);
    std::vector<ParameterDescriptor> out(rows.begin(), rows.end());
    if (kind.id == K::Biquad && (kind.band_type() == 3 || kind.band_type() == 4)) {
        // Low-pass and high-pass bands have no gain.
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const ParameterDescriptor& d) { return d.id == 3; }),
                  out.end());
    } else if (kind.id == K::Echo) {
        // A capacity of 200 ms gives max 200 and default 200; one of 2000 ms gives max 2000 and
        // default 350.
        for (ParameterDescriptor& d : out) {
            if (d.id == echo_delay_id) {
                d.max = static_cast<double>(kind.capacity_ms);
                d.default_value = std::min(static_cast<double>(kind.capacity_ms), 350.0);
            }
        }
    }
    return out;
}

bool sample_rate_is_valid(float sample_rate) {
    return std::isfinite(sample_rate) && sample_rate >= 8000.0f && sample_rate <= 384000.0f;
}

Result<ParameterDescriptor, GraphError> adapt_descriptor(const ParameterDescriptor& d, float sample_rate) {
    if (!sample_rate_is_valid(sample_rate)) return tv::unexpected(GraphError::invalid_sample_rate());
    const double fs = static_cast<double>(sample_rate);
    ParameterDescriptor out = d;
    // A NaN maximum is replaced by the bound, because std::min(NaN, bound) would return the NaN. A
    // maximum already below the bound stays.
    auto lower_max = [&](double bound) {
        out.max = std::isnan(out.max) ? bound : std::min(out.max, bound);
    };
    // Ids mean the same across kinds, so the id alone picks the rule. At 48000 Hz the first group
    // is capped at 21600 and the second at 20160.
    switch (d.id) {
        case 2: case 8: case 34: case 35: case 72: case 73: case 178: case 213:
            lower_max(0.45 * fs);
            break;
        case 166: case 167:
            lower_max(0.42 * fs);
            break;
        case echo_delay_id:
            out.min = 1000.0 / fs;
            break;
        default:
            break;
    }
    // Written as a negated <= so that a NaN minimum fails too. It also guarantees the ordered
    // limits that std::clamp requires; an Echo delay row with max 0 stops here, as its minimum is
    // above zero.
    if (!std::isfinite(out.max) || !(out.min <= out.max)) {
        return tv::unexpected(GraphError::invalid("invalid physical parameter range"));
    }
    // A shrunk range can leave the default outside: at 8000 Hz a default of 5000 under the 0.45
    // cap becomes 3600.
    out.default_value = std::clamp(out.default_value, out.min, out.max);
    return out;
}

Result<double, GraphError> check_parameter_value(const ParameterDescriptor& d, double value,
                                                 float sample_rate) {
    if (!std::isfinite(value)) return tv::unexpected(GraphError::invalid("non-finite physical effect parameter"));
    auto adapted = adapt_descriptor(d, sample_rate);
    if (!adapted) return tv::unexpected(adapted.error());
    return std::clamp(value, adapted->min, adapted->max);
}

std::optional<double> clamp_parameter_value(const ParameterDescriptor& d, double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double v = std::clamp(value, d.min, d.max);
    // Rounding follows the clamp, so the result stays in range as long as an integer row has
    // whole-number limits.
    if (d.integer) v = round_half_away(v);
    return v;
}

Result<double, GraphError> bind_parameter(const ParameterDescriptor& d, double value, float sample_rate) {
    auto adapted = adapt_descriptor(d, sample_rate);
    if (!adapted) return tv::unexpected(adapted.error());
    // If both the rate and the value are bad, the rate's error is returned here, whereas
    // check_parameter_value reports the value first.
    if (!std::isfinite(value)) return tv::unexpected(GraphError::invalid("non-finite physical effect parameter"));
    double v = std::clamp(value, adapted->min, adapted->max);
    if (d.integer) v = round_half_away(v);
    return v;
}

}  // namespace tv::fx
