/*
 * Looks up messages by key and fills their placeholders. A lookup scans the current language's
 * table, then the English rows, and finally gives back the key, so a missing translation still
 * shows something. The results are views into the rows or into the caller's key, and nothing is
 * copied until a template is filled. The two fillers differ: format_message knows brace escapes
 * and checks names, while fill_placeholder is a plain search and replace.
 */
#include "kit/i18n/catalog.hpp"

namespace tv::kit {

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_placeholder_name(std::string_view name) {
    if (name.empty() || !is_name_start(name.front())) return false;
    for (char c : name) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

}  // namespace

Language shown_language(Language language) {
    // None is 10, equal to language_count, so it becomes English; the result can therefore index
    // an array of language_count entries.
    return static_cast<int>(language) < language_count ? language : Language::English;
}

std::array<CatalogTable, language_count - 1> translation_tables(
    const std::array<std::span<const CatalogEntry>, language_count>& rows) {
    std::array<CatalogTable, language_count - 1> tables{};
    for (int i = 1; i < language_count; ++i) {
        // Rows are indexed by language, tables by language minus one: row 1 (ChineseSimplified)
        // lands in table 0. English is left out because it serves as the fallback.
        tables[static_cast<std::size_t>(i - 1)] = CatalogTable{rows[static_cast<std::size_t>(i)], static_cast<Language>(i)};
    }
    return tables;
}

std::optional<std::string_view> find_catalog_entry(std::span<const CatalogEntry> entries, std::string_view key) {
    for (const CatalogEntry& entry : entries) {
        if (entry.key.size() == key.size() && entry.key == key) return entry.message;
    }
    return std::nullopt;
}

std::string_view catalog_text(const Catalog& catalog, std::string_view key) {
    if (catalog.current != Language::English) {
        for (const CatalogTable& table : catalog.tables) {
            if (table.language != catalog.current) continue;
            if (const auto message = find_catalog_entry(table.entries, key)) return *message;
            // The language's table has been searched, so a miss goes on to the English rows. An
            // empty message counts as found and is returned as it is.
            break;
        }
    }
    if (const auto message = find_catalog_entry(catalog.fallback, key)) return *message;
    return key;
}

// Walks the message once, copying plain runs whole and deciding at each brace. With a = "x",
// "{{a}}" gives "{a}", "{{{a}}}" gives "{x}", and "{a{a}" gives "{ax".
std::string format_message(std::string_view message, std::span<const TemplateArg> args) {
    std::string out;
    out.reserve(message.size());
    std::size_t i = 0;
    while (i < message.size()) {
        const char c = message[i];
        if (c == '{' && i + 1 < message.size() && message[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        if (c == '}' ) {
            out.push_back('}');
            // A lone "}" outside a placeholder is kept as one brace; a pair also yields one but
            // consumes both characters.
            i += i + 1 < message.size() && message[i + 1] == '}' ? 2 : 1;
            continue;
        }
        if (c != '{') {
            const std::size_t next = message.find_first_of("{}", i);
            const std::size_t end = next == std::string_view::npos ? message.size() : next;
            out.append(message.substr(i, end - i));
            i = end;
            continue;
        }
        // A single "{": a placeholder up to the next "}", unless another "{" comes first.
        const std::size_t close_or_open = message.find_first_of("{}", i + 1);
        // Nothing closes this brace, and no other brace follows it, so the rest is plain text.
        if (close_or_open == std::string_view::npos) {
            out.append(message.substr(i));
            break;
        }
        if (message[close_or_open] == '{') {
            out.append(message.substr(i, close_or_open - i));
            // Resume on the second "{" rather than after it, since it may start an escape or a
            // valid placeholder.
            i = close_or_open;
            continue;
        }
        const std::string_view name = message.substr(i + 1, close_or_open - i - 1);
        const TemplateArg* match = nullptr;
        // Names such as "" or "0" are never matched, even if an argument carries them, so "{}" and
        // "{0}" stay as written.
        if (is_placeholder_name(name)) {
            for (const TemplateArg& arg : args) {
                if (arg.name == name) {
                    match = &arg;
                    break;
                }
            }
        }
        if (match != nullptr) {
            out.append(match->value);
        } else {
            out.append(message.substr(i, close_or_open - i + 1));
        }
        i = close_or_open + 1;
    }
    return out;
}

std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value) {
    std::string needle;
    needle.reserve(name.size() + 2);
    needle.push_back('{');
    needle.append(name);
    needle.push_back('}');
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (;;) {
        // The needle holds at least its two braces, so every match moves i forward and the loop
        // ends. The search resumes after the match in the source text, so a value containing
        // "{name}" is not expanded again.
        const std::size_t at = text.find(needle, i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        out.append(value);
        i = at + needle.size();
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace tv::kit
