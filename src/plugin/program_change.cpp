/*
 * Converts between a normalized host value, a program index and a program name. Nothing is cached
 * here: counts and names come from a fresh listing of the rig folder, so an index or a value keeps
 * its meaning only while that folder stays the same. A text lookup finds an index first and then
 * takes the same index-to-value step as a plain index.
 */
#include "plugin/program_change.hpp"

#include "app/platform/unicode_text.hpp"
#include "plugin/program_list.hpp"

#include <algorithm>
#include <cmath>

namespace tv::plugin {

std::int32_t program_change_step_count() { return std::max(rig_program_count() - 1, 0); }

std::optional<std::int32_t> program_of_normalized(double value) {
    const std::int32_t count = rig_program_count();
    if (!std::isfinite(value) || count <= 0) return std::nullopt;
    const double clamped = std::clamp(value, 0.0, 1.0);
    // Rounds to the nearest index: with 41 programs, 0.51 becomes 20.4 and selects 20.
    return static_cast<std::int32_t>(std::lround(clamped * static_cast<double>(count - 1)));
}

double normalized_of_program(std::int32_t index) {
    const std::int32_t steps = program_change_step_count();
    if (steps <= 0 || index <= 0) return 0.0;
    return std::min(1.0, static_cast<double>(index) / static_cast<double>(steps));
}

std::string program_change_text(double value) {
    const auto index = program_of_normalized(value);
    if (!index) return {};
    const auto program = rig_program(*index);
    return program ? rig_program_name(*program) : std::string();
}

std::optional<double> program_change_value_of(std::string_view text) {
    const std::string wanted(app::trim_unicode_space(text));
    if (wanted.empty()) return std::nullopt;
    const std::string lower = app::unicode_lower(wanted);
    const std::int32_t count = rig_program_count();
    std::optional<std::int32_t> folded;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto program = rig_program(i);
        // The folder can shrink after the count was taken; the search then ends with what it has
        // found.
        if (!program) break;
        const std::string name = rig_program_name(*program);
        if (name == wanted) return normalized_of_program(i);
        // Keeps the first match that ignores case, but searches on, since a later exact match
        // wins.
        if (!folded && app::unicode_lower(name) == lower) folded = i;
    }
    if (folded) return normalized_of_program(*folded);
    return std::nullopt;
}

}  // namespace tv::plugin
