/*
 * Converts stored values to and from text, and the whole store to and from a versioned JSON
 * document. Loading checks only the form of each entry and keeps its value as text; the parsers
 * here run later, on the first persisted read. Saving sends live values through their serialiser
 * and copies unread text unchanged, so a value that was never read, or did not parse, survives a
 * load and save. Changes to persisted entries raise a generation counter, which callers compare
 * with the saved one to decide whether to write.
 */
#include "kit/memory.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace tv::kit {

namespace {

using Json = nlohmann::json;

constexpr int saved_schema_version = 1;

// The replace handler substitutes invalid UTF-8, where the default handler would throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool parse_json(std::string_view text, Json& out, std::string& error) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test turns into an error text.
    out = Json::parse(text.begin(), text.end(), nullptr, false);
    if (out.is_discarded()) {
        error = "not a JSON value";
        return false;
    }
    return true;
}

std::string hex_id(Id id) {
    std::array<char, 16> digits{};
    std::uint64_t v = id.value();
    // Fills the digits from the right and keeps leading zeros, so 0x2a becomes 000000000000002a.
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 0xf];
        v >>= 4;
    }
    return std::string(digits.data(), digits.size());
}

// 1 to 16 hex digits naming a non-zero id.
std::optional<Id> parse_hex_id(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // The end check refuses trailing characters: "12g" stops at the g, and "0x1" stops at the x.
    if (ec != std::errc() || end != text.data() + text.size() || v == 0) return std::nullopt;
    return Id::from_hash(v);
}

}  // namespace

std::string PersistedType<std::string>::serialise(const std::string& value) { return json_text(Json(value)); }

bool PersistedType<std::string>::parse(std::string_view text, std::string& out, std::string& error) {
    Json value;
    if (!parse_json(text, value, error)) return false;
    if (!value.is_string()) {
        error = "not a quoted text";
        return false;
    }
    out = value.get<std::string>();
    return true;
}

std::string PersistedType<bool>::serialise(bool value) { return value ? "true" : "false"; }

bool PersistedType<bool>::parse(std::string_view text, bool& out, std::string& error) {
    if (text == "true" || text == "false") {
        out = text == "true";
        return true;
    }
    error = "not true or false";
    return false;
}

std::string PersistedType<double>::serialise(double value) {
    // The parser refuses infinities and NaN, so they are stored as 0 to keep the saved text
    // readable.
    if (!std::isfinite(value)) value = 0.0;
    std::array<char, 32> buffer{};
    // This form of to_chars writes the shortest text that reads back as the same double, which
    // fits in 32 characters.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

bool PersistedType<double>::parse(std::string_view text, double& out, std::string& error) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars accepts "inf" and "nan", hence the finiteness test. By then `out` may have been
    // written, so callers must not use it after a false result.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(out)) {
        error = "not a finite number";
        return false;
    }
    return true;
}

std::string PersistedType<std::uint64_t>::serialise(std::uint64_t value) { return std::to_string(value); }

bool PersistedType<std::uint64_t>::parse(std::string_view text, std::uint64_t& out, std::string& error) {
    // For an unsigned type from_chars takes no minus sign, and a number too large for 64 bits
    // comes back as an error instead of wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        error = "not an unsigned whole number";
        return false;
    }
    return true;
}

namespace detail {

const PersistedTypeRow* persisted_type_by_name(std::string_view name) {
    // Links the type names in saved files to the keys used in memory. A persisted type without a
    // row here would be written by saved_text but skipped as unknown on the next load.
    static constexpr std::array<PersistedTypeRow, 4> rows{{
        {PersistedType<std::string>::name, type_key<std::string>()},
        {PersistedType<bool>::name, type_key<bool>()},
        {PersistedType<double>::name, type_key<double>()},
        {PersistedType<std::uint64_t>::name, type_key<std::uint64_t>()},
    }};
    for (const PersistedTypeRow& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace detail

Memory::Memory(const Memory& other)
    : persisted_generation_(other.persisted_generation_), saved_generation_(other.saved_generation_) {
    // Live values are cloned, so the two stores share none of them. Both generations are copied
    // too, and the copy therefore agrees on whether there are unsaved changes.
    entries_.reserve(other.entries_.size());
    for (const auto& [key, entry] : other.entries_) {
        entries_.emplace(key, Entry{entry.live ? entry.live->clone() : nullptr, entry.serialise, entry.type_name,
                                    entry.text, entry.warned});
    }
}

Memory& Memory::operator=(const Memory& other) {
    // The copy is completed before the move assignment, so an exception while copying leaves this
    // store as it was.
    if (this != &other) *this = Memory(other);
    return *this;
}

void Memory::clear_temporary() {
    // Persisted entries are untouched, so the generation does not change.
    std::erase_if(entries_, [](const auto& item) { return !item.second.is_persisted(); });
}

void Memory::clear() {
    // Must be worked out before the entries go; clearing only temporary values gives no reason to
    // save.
    const bool had_persisted =
        std::any_of(entries_.begin(), entries_.end(), [](const auto& item) { return item.second.is_persisted(); });
    entries_.clear();
    if (had_persisted) ++persisted_generation_;
}

std::string Memory::saved_text() const {
    std::vector<std::tuple<std::uint64_t, std::string_view, std::string>> rows;
    for (const auto& [key, entry] : entries_) {
        if (!entry.is_persisted()) continue;
        rows.emplace_back(key.id.value(), entry.type_name, entry.live ? entry.serialise(*entry.live) : entry.text);
    }
    // The hash map has no fixed order. Sorting by id, then type name, gives the same text for the
    // same contents.
    std::sort(rows.begin(), rows.end());
    Json list = Json::array();
    for (const auto& [id, type, text] : rows) {
        list.push_back(Json{{"id", hex_id(Id::from_hash(id))}, {"type", type}, {"value", text}});
    }
    Json root = Json::object();
    root["schemaVersion"] = saved_schema_version;
    root["entries"] = std::move(list);
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

MemoryLoadReport Memory::load_saved_text(std::string_view text, const WarningSink& warn) {
    MemoryLoadReport report;
    // Used only before the first entry is inserted, so a refused text leaves the store unchanged.
    const auto refuse = [&](std::string reason) {
        report.first_start = true;
        report.reason = std::move(reason);
        if (warn) warn("saved interface memory ignored: " + report.reason);
        return report;
    };
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return refuse("the file is not a JSON object");
    const auto version = root.find("schemaVersion");
    // The version must be a JSON integer: 1 passes, while 1.0 and "1" are refused.
    if (version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != saved_schema_version) {
        return refuse("unsupported schemaVersion");
    }
    const auto list = root.find("entries");
    if (list == root.end() || !list->is_array()) return refuse("no entries list");

    // Holds the keys of this text only. A repeat within the text is skipped and the first one
    // wins, whereas an entry already in the store is replaced.
    std::set<std::pair<std::uint64_t, detail::TypeKey>> seen;
    for (const Json& item : *list) {
        const auto skip = [&](std::string_view why) {
            ++report.skipped;
            // Only the first reason is kept, so the closing warning gives the total count with one
            // example cause.
            if (report.reason.empty()) report.reason = std::string(why);
        };
        if (!item.is_object()) {
            skip("an entry is not an object");
            continue;
        }
        const auto id_field = item.find("id");
        const auto type_field = item.find("type");
        const auto value_field = item.find("value");
        if (id_field == item.end() || !id_field->is_string() || type_field == item.end() ||
            !type_field->is_string() || value_field == item.end() || !value_field->is_string()) {
            skip("an entry lacks its id, type or value");
            continue;
        }
        const std::optional<Id> id = parse_hex_id(id_field->get_ref<const std::string&>());
        if (!id) {
            skip("an entry has a bad id");
            continue;
        }
        const detail::PersistedTypeRow* type = detail::persisted_type_by_name(type_field->get_ref<const std::string&>());
        if (type == nullptr) {
            skip("an entry has an unknown type");
            continue;
        }
        if (!seen.emplace(id->value(), type->key).second) {
            skip("an entry repeats an earlier key");
            continue;
        }
        // With no live value the entry counts as persisted and is parsed on its first persisted
        // read. The generation is not raised, so loading alone does not ask for a save. The type
        // name views a string constant and stays valid.
        entries_.insert_or_assign(Key{*id, type->key},
                                  Entry{nullptr, nullptr, type->name, value_field->get<std::string>(), false});
        ++report.loaded;
    }
    if (report.skipped > 0 && warn) {
        warn("saved interface memory: skipped " + std::to_string(report.skipped) + " entries (" + report.reason + ")");
    }
    return report;
}

}  // namespace tv::kit
