/*
 * Turns a host parameter id into what a host displays and reads back: short titles, units, step
 * counts, value texts, and conversions among normalized values, plain values and typed text. The
 * functions that take an id resolve it with ParameterAddress::from_id and branch on the tag;
 * module controls go on to their catalogue descriptor, while the level and tempo ranges are
 * written out here. Nothing is stored between calls, and the rack is only read. The level and
 * tempo formulas stand in both conversion directions and in the host text parser, so a changed
 * range has to change in all three.
 */
#include "plugin/parameter_info.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "plugin/parameter_address.hpp"

#include "common/zero_sign.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tv::plugin {
namespace {

// Null for a tag other than ModuleControl and for an index past the kind's controls, so callers
// test the pointer before using it.
const engine::ControlDescriptor* descriptor_of(const ParameterAddress& a) {
    if (a.tag != ParameterTag::ModuleControl) return nullptr;
    const auto& controls = engine::module_kind_info(a.module_kind()).controls;
    return a.index < controls.size() ? &controls[a.index] : nullptr;
}

// These tags get a step count of 1 and pass through normalized_param_to_plain unchanged. A choice
// control with two labels is not among them; it gets its steps from its label count.
bool is_switch(ParameterTag tag) {
    return tag == ParameterTag::ModuleEnabled || tag == ParameterTag::MasterPeakGuard ||
           tag == ParameterTag::MasterBypass;
}

std::string_view trim(std::string_view s) {
    // The set is spelled out because std::isspace depends on the locale and is undefined for
    // negative char values, which UTF-8 bytes can be.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay as they are and
        // still compare equal to themselves.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The whole text as a finite float; a leading "+" is allowed.
std::optional<float> read_float(std::string_view s) {
    // std::from_chars does not accept a leading plus, so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping before the end refuses leftovers such as "3x". The finite test is needed too, since
    // from_chars reads "inf" and "nan" without an error.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "-6 dB" -> -6: trailing letters (and a percent sign for guard values) go.
std::optional<float> read_number_with_unit(std::string_view text, bool percent_too) {
    // For "-6 dB" the loop drops B and d, and the second trim removes the space left in "-6 ". A
    // text made only of letters shrinks to nothing, which read_float refuses.
    std::string_view s = trim(text);
    while (!s.empty() && (ascii_letter(s.back()) || (percent_too && s.back() == '%'))) s.remove_suffix(1);
    return read_float(trim(s));
}

float guard_detail_value(const fx::PeakGuardSettings& g, std::uint8_t detail) {
    switch (detail) {
        case fx::peak_guard_ceiling_control: return g.ceiling_db;
        case fx::peak_guard_release_control: return g.release_ms;
        case fx::peak_guard_hold_control: return g.hold_ms;
        default: return g.adaptive_percent;
    }
}

}  // namespace

// Module controls give their bare label without the module's name. The master parameters, and a
// control without a descriptor, fall through to the full title.
std::string parameter_short_title(std::uint32_t id) {
    const auto a = ParameterAddress::from_id(id);
    if (a.tag == ParameterTag::ModuleEnabled) return std::string(engine::module_kind_info(a.module_kind()).name) + " on";
    if (a.tag == ParameterTag::ModuleControl) {
        if (const auto* d = descriptor_of(a)) return std::string(d->label);
    }
    if (a.tag == ParameterTag::PeakGuardDetail) return std::string(fx::peak_guard_controls[a.index].label);
    return parameter_title(id);
}

std::string parameter_units(std::uint32_t id) {
    const auto a = ParameterAddress::from_id(id);
    switch (a.tag) {
        case ParameterTag::ModuleControl: {
            const auto* d = descriptor_of(a);
            if (d == nullptr || d->is_choice()) return {};
            // Indexed by the numeric value of the control's unit, so the entries must keep the
            // enum's order. A unit past the end of the table gives an empty text instead of a read
            // outside it.
            static constexpr std::string_view by_unit[] = {"dB", "dBFS", "Hz", "ms", "%",   ":1",    "st",
                                                           "ct", "",     "\u00B0", "m", "oct", "\u00D7"};
            const auto code = static_cast<std::size_t>(d->continuous()->unit);
            return code < std::size(by_unit) ? std::string(by_unit[code]) : std::string();
        }
        case ParameterTag::MasterLevel: return "dB";
        case ParameterTag::MasterTempo: return "BPM";
        case ParameterTag::PeakGuardDetail:
            return a.index == fx::peak_guard_ceiling_control ? "dB"
                   : a.index == fx::peak_guard_adaptive_control ? "%"
                                                                 : "ms";
        default: return {};
    }
}

std::int32_t parameter_step_count(std::uint32_t id) {
    const auto a = ParameterAddress::from_id(id);
    if (is_switch(a.tag)) return 1;
    if (const auto* d = descriptor_of(a); d != nullptr && d->is_choice()) {
        // Steps are states less one: four labels give 3. The test for no labels keeps the unsigned
        // subtraction from wrapping. Continuous parameters report 0.
        return d->label_count() > 0 ? static_cast<std::int32_t>(d->label_count() - 1) : 0;
    }
    return 0;
}

std::string parameter_value_text(std::uint32_t id, const engine::RackState& rack) {
    const auto a = ParameterAddress::from_id(id);
    char buffer[64];
    switch (a.tag) {
        case ParameterTag::ModuleEnabled: return rack.module(a.module_kind()).enabled ? "On" : "Off";
        case ParameterTag::MasterPeakGuard: return rack.master.peak_guard_enabled ? "On" : "Off";
        case ParameterTag::MasterBypass: return rack.master.bypass ? "Bypassed" : "Active";
        case ParameterTag::ModuleControl:
            if (const auto* d = descriptor_of(a)) return d->format_value(rack.module(a.module_kind()).values[a.index]);
            break;
        case ParameterTag::MasterLevel:
            std::snprintf(buffer, sizeof buffer, "%+.1f dB", static_cast<double>(rack.master.level_db));
            // The format prints -0.04 as "-0.0 dB" and 0 as "+0.0 dB", so the text passes through
            // without_sign_of_zero before it is shown.
            return without_sign_of_zero(buffer);
        case ParameterTag::MasterTempo:
            std::snprintf(buffer, sizeof buffer, "%ld BPM", std::lround(rack.master.tempo_bpm));
            return buffer;
        case ParameterTag::PeakGuardDetail:
            return fx::peak_guard_control_text(a.index, rack.master.guard.mode == fx::PeakGuardMode::TruePeak,
                                               guard_detail_value(rack.master.guard, a.index));
        case ParameterTag::Invalid: break;
    }
    // Reached by an invalid address and by a module control that has no descriptor.
    return "\u2014";
}

double normalized_param_to_plain(std::uint32_t id, double value) {
    const auto a = ParameterAddress::from_id(id);
    if (a.tag == ParameterTag::Invalid || is_switch(a.tag)) return value;
    // std::clamp hands NaN back unchanged, so non-finite values become 0 before the range is
    // applied.
    const double n = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    switch (a.tag) {
        case ParameterTag::ModuleControl:
            if (const auto* d = descriptor_of(a)) return d->from_normalized(static_cast<float>(n));
            return value;
        // In the float the rack keeps them in: a host that holds values as float reads the
        // 0 dB and 120 BPM defaults back exactly, not as 7e-07 dB.
        case ParameterTag::MasterLevel: return static_cast<double>(static_cast<float>(n) * 36.0f - 24.0f);
        case ParameterTag::MasterTempo: return static_cast<double>(static_cast<float>(n) * 220.0f + 40.0f);
        case ParameterTag::PeakGuardDetail:
            // Gets the value as given, not the clamped n, so the guard's own conversion sees
            // out-of-range and non-finite positions.
            return fx::peak_guard_value_from_position(a.index, static_cast<float>(value));
        default: return value;
    }
}

double plain_param_to_normalized(std::uint32_t id, double value) {
    const auto a = ParameterAddress::from_id(id);
    switch (a.tag) {
        case ParameterTag::ModuleControl:
            if (const auto* d = descriptor_of(a)) return d->to_normalized(static_cast<float>(value));
            return value;
        // Covers -24 to +12 dB: 0 dB gives 24 / 36 = 0.667. The arithmetic stays in double, unlike
        // the way back.
        case ParameterTag::MasterLevel: return std::clamp((value + 24.0) / 36.0, 0.0, 1.0);
        // Covers 40 to 260 BPM: 120 BPM gives 80 / 220 = 0.364.
        case ParameterTag::MasterTempo: return std::clamp((value - 40.0) / 220.0, 0.0, 1.0);
        case ParameterTag::PeakGuardDetail:
            return fx::peak_guard_position_from_value(a.index, static_cast<float>(value));
        default: return value;
    }
}

// Two thirds rounded to float and widened to double is slightly too large: times 36, less 24, it
// leaves about 7e-07. Level and tempo therefore start from the plain default, and the rest use the
// float.
double host_default_normalized(std::uint32_t id) {
    switch (ParameterAddress::from_id(id).tag) {
        case ParameterTag::MasterLevel: return plain_param_to_normalized(id, engine::master_level_default_db);
        case ParameterTag::MasterTempo: return plain_param_to_normalized(id, engine::tempo_default_bpm);
        default: return static_cast<double>(parameter_default_normalized(id));
    }
}

std::optional<float> parse_parameter_text(const engine::ControlDescriptor& d, std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    const std::string lower = ascii_lower(t);
    // Checked before labels and numbers, so for such a control "off" means its default whatever
    // its shape.
    if (d.off_at_default && lower == "off") return d.default_value;
    if (const auto* c = d.choice()) {
        for (std::size_t i = 0; i < c->labels.size(); ++i) {
            // A choice's control value is the index of its label. The whole label must match,
            // letter case aside, and the first match wins; a number is accepted only if it is
            // itself a label.
            if (ascii_lower(c->labels[i]) == lower) return static_cast<float>(i);
        }
        return std::nullopt;
    }
    const auto& shape = *d.continuous();
    // Searched in the whole text, because the digits collected below stop before the unit.
    const bool khz = shape.unit == engine::ControlUnit::Hertz && lower.find("khz") != std::string::npos;
    std::string number;
    // Takes the leading number and ignores what follows. "2,5khz" yields "2.5" and, through the
    // factor below, 2500; a second decimal sign makes read_float refuse the text.
    for (char ch : lower) {
        if (!((ch >= '0' && ch <= '9') || ch == '+' || ch == ',' || ch == '-' || ch == '.')) break;
        number += ch == ',' ? '.' : ch;
    }
    auto v = read_float(number);
    if (!v) return std::nullopt;
    float value = *v;
    // Percent controls hold fractions, so "75 %" and a bare "75" both become 0.75.
    if (shape.unit == engine::ControlUnit::Percent) {
        value /= 100.0f;
    } else if (khz) {
        value *= 1000.0f;
    }
    // A number outside the control's range is pulled to its limit, not refused.
    return d.clamp(value);
}

std::optional<double> parse_host_text(std::uint32_t id, std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    const auto a = ParameterAddress::from_id(id);
    const std::string lower = ascii_lower(t);
    switch (a.tag) {
        case ParameterTag::ModuleEnabled:
        case ParameterTag::MasterPeakGuard:
            // Text other than the listed words counts as off; only blank text, returned above,
            // gives no value.
            return (lower == "1" || lower == "on" || lower == "true") ? 1.0 : 0.0;
        case ParameterTag::MasterBypass:
            return (lower == "1" || lower == "on" || lower == "true" || lower == "bypass" || lower == "bypassed") ? 1.0
                                                                                                              : 0.0;
        case ParameterTag::MasterLevel:
            // "-6 dB" gives (-6 + 24) / 36 = 0.5, and a level beyond the range lands on 0 or 1.
            if (const auto x = read_number_with_unit(t, false)) return std::clamp((*x + 24.0) / 36.0, 0.0, 1.0);
            return std::nullopt;
        case ParameterTag::MasterTempo:
            if (const auto x = read_number_with_unit(t, false)) return std::clamp((*x - 40.0) / 220.0, 0.0, 1.0);
            return std::nullopt;
        case ParameterTag::PeakGuardDetail:
            if (const auto x = read_number_with_unit(t, true)) {
                return fx::peak_guard_position_from_value(a.index, *x);
            }
            return std::nullopt;
        case ParameterTag::ModuleControl:
            if (const auto* d = descriptor_of(a)) {
                // Two stages: the text becomes a control value in the control's own range, which
                // its descriptor then maps to the host's 0..1.
                if (const auto v = parse_parameter_text(*d, t)) return d->to_normalized(*v);
            }
            return std::nullopt;
        case ParameterTag::Invalid: break;
    }
    return std::nullopt;
}

}  // namespace tv::plugin
