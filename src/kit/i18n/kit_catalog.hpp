#pragma once

#include "kit/i18n/catalog.hpp"
#include "kit/i18n/language.hpp"

#include <array>
#include <span>
#include <string_view>

namespace tv::kit {

class Context;

// The built-in texts of the kit's dialogs in one language. Templates among them are
// filled with fill_placeholder: about_title and save_before_quit "{product}",
// save_before_switch "{target}", shortcuts_no_match "{query}", name_too_long "{max}",
// typed_confirm_prompt "{token}".
struct DialogTexts {
    std::string_view close;
    std::string_view cancel;
    std::string_view confirm;
    std::string_view save;
    std::string_view discard;
    std::string_view copy;
    std::string_view copied;
    std::string_view retry;
    std::string_view clear;
    std::string_view search_placeholder;
    std::string_view no_results;
    std::string_view open_folder;
    std::string_view reveal_logs;
    std::string_view dont_ask_again;
    std::string_view about_title;
    std::string_view version_label;
    std::string_view build_label;
    std::string_view platform_label;
    std::string_view direct_release;
    std::string_view copy_info;
    std::string_view notices;
    std::string_view shortcuts;
    std::string_view website;
    std::string_view privacy_policy;
    std::string_view rights_notice;
    std::string_view save_before_quit;
    std::string_view save_before_open;
    std::string_view save_before_new;
    std::string_view save_before_switch;
    std::string_view unsaved_warning;
    std::string_view workspace_unsaved_warning;
    std::string_view save_and_close;
    std::string_view save_and_continue;
    std::string_view save_as;
    std::string_view discard_changes;
    std::string_view keep_editing;
    std::string_view saving_changes;
    std::string_view unsaved_badge;
    std::string_view recent_heading;
    std::string_view clear_recent;
    std::string_view try_sample;
    std::string_view start_blank;
    std::string_view show_on_launch;
    std::string_view drop_files_hint;
    std::string_view shortcuts_title;
    std::string_view shortcuts_subtitle;
    std::string_view shortcuts_filter;
    std::string_view shortcuts_no_match;
    std::string_view elapsed;
    std::string_view cancelling;
    std::string_view working;
    std::string_view notices_title;
    std::string_view notices_subtitle;
    std::string_view notices_filter;
    std::string_view copy_notices;
    std::string_view name_required;
    std::string_view name_too_long;
    std::string_view delete_title;
    std::string_view delete_action;
    std::string_view replace_title;
    std::string_view replace_action;
    std::string_view reset_title;
    std::string_view reset_action;
    std::string_view clear_title;
    std::string_view clear_action;
    std::string_view typed_confirm_prompt;
    std::string_view error_title;
    std::string_view technical_details;
    std::string_view copy_diagnostics;
};
inline constexpr std::size_t dialog_text_field_count = 69;

// Every field with its name, in declaration order (for checks and tools).
std::array<std::pair<std::string_view, std::string_view>, dialog_text_field_count> dialog_text_fields(
    const DialogTexts& texts);

// The kit catalog's rows of a language (English for None): the same keys in every
// language, in the same order.
std::span<const CatalogEntry> kit_catalog_rows(Language language);

// The lookup record over the kit catalog for a language (None shows English).
Catalog kit_catalog(Language language);

// The kit catalog text of the key in that language, else English, else the key.
std::string_view builtin_catalog_text(Language language, std::string_view key);

// A status line that the application posts in English, in the language shown when the kit
// catalog holds it word for word as a "status." message; otherwise the text as it is.
std::string_view localized_status_text(Language language, std::string_view english);

const DialogTexts& dialog_texts_for(Language language);
// The record of the language in force; English when none is.
const DialogTexts& dialog_texts(const Context& context);

}  // namespace tv::kit
