#pragma once

#include "common/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tv::app {

// The strict reader of the stored records. A record schema says which keys exist, which
// are required and what type each value has; the reader streams the text through
// nlohmann-json's SAX parser, checks it against the schema as it goes, and stops at the
// first fault with a message ending in " at line {} column {}".

enum class JsonKind : std::uint8_t {
    U32,       // integer 0..4294967295
    F32,       // any number, rounded to the nearest 32-bit float
    Bool,
    String,
    Optional,  // null, or a value of `element`
    Seq,       // array of `element`
    Map,       // open object: any key to `element`; a repeated key replaces the earlier value
    Struct,    // record: object with `fields`, or array of the field values in order
    Enum,      // one of `variants`: a string, or an object {"word": null}
    Untagged,  // the first of `alternatives` that fits the whole value
    Unit,      // null only: the value inside an enum's object form
};

struct JsonSchema;

struct JsonField {
    std::string_view key;
    const JsonSchema* type;
    bool required;           // must be present in the object form
    bool required_in_array;  // must be present in the array form
};

struct JsonSchema {
    JsonKind kind;
    std::string_view name = {};  // record name for Struct, enum name for Untagged
    std::span<const JsonField> fields = {};
    const JsonSchema* element = nullptr;
    std::span<const std::string_view> variants = {};
    std::span<const JsonSchema* const> alternatives = {};
};

// Nesting of arrays and objects beyond this depth is refused.
inline constexpr std::size_t json_max_depth = 128;

// Reads `text` as one value of `schema`. The result holds only checked values: U32 as an
// unsigned number, F32 as the float's exact value, Optional none as null, Enum as its
// word, Struct as an object keyed by field (absent fields left out), Untagged as the
// matching alternative's value. On failure the error is the user-facing reader message.
tv::Result<nlohmann::json, std::string> read_json(std::string_view text, const JsonSchema& schema);

}  // namespace tv::app
