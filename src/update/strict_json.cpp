/*
 * Parses JSON with the nlohmann library while a callback looks for keys repeated within one
 * object. Syntax errors arrive as exceptions and leave as texts; a repeated key is reported only
 * once the whole text has parsed.
 */
#include "update/strict_json.hpp"

#include <set>
#include <vector>

namespace tv::update {

Result<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
    // One key set per object still open, innermost last, so {"a":{"a":1}} passes and {"a":1,"a":2}
    // does not.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second && duplicate.empty()) duplicate = key;
        }
        // Returning false would make the parser discard the value.
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end(), watch);
    } catch (const nlohmann::json::exception& error) {
        return tv::unexpected(std::string(error.what()));
    }
    if (!duplicate.empty()) return tv::unexpected("duplicate field `" + duplicate + "`");
    return document;
}

}  // namespace tv::update
