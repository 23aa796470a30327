/*
 * Checks JSON text against a schema while it is parsed and gives either the checked value or one
 * message with line and column. read_json runs nlohmann-json's event parser over an iterator that
 * counts bytes; Handler adds text offsets to the events and passes them to Decoder, which checks
 * them and builds the result. Iterator and Handler share one Source: the iterator advances the
 * cursor, and Handler moves last_end once the decoder has accepted an event. The first fault ends
 * the parse, but a mismatch inside an untagged value is reported only at that value's end.
 */
#include "app/storage/json_reader.hpp"

#include "app/storage/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

namespace tv::app {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text and how far the parser has read into it. nlohmann-json gives no positions
// for its events, so the iterator it reads through counts the bytes it hands over.
struct Source {
    std::string_view text;
    std::size_t cursor = 0;    // bytes handed to the parser so far
    bool eof = false;          // the parser asked for a byte beyond the end
    std::size_t last_end = 0;  // offset just after the last token that produced an event

    std::size_t skip_ws(std::size_t p) const {
        while (p < text.size() && is_ws(text[p])) ++p;
        return p;
    }
    // First byte of the token after `after`: white space and at most one separator.
    std::size_t token_start(std::size_t after) const {
        // In `{"a": 12}` the key ends at offset 4; the colon and the space are stepped over, and
        // the number starts at 6.
        std::size_t p = skip_ws(after);
        if (p < text.size() && (text[p] == ':' || text[p] == ',')) p = skip_ws(p + 1);
        return p;
    }
    // Where a number token ends: the parser reads one byte past it unless it hit the end.
    std::size_t number_end() const { return eof ? cursor : cursor - 1; }
};

// An input iterator that reports its progress to the shared Source. An increment of any copy moves
// the same cursor, so two copies must not both walk over the same bytes, or these would be counted
// twice.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, Source* source) : p_(p), source_(source) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        ++source_->cursor;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    // The parser compares with the end iterator before every read.
    bool operator==(const CountingIterator& other) const {
        const bool equal = p_ == other.p_;
        // number_end and the "EOF while parsing" messages depend on this flag; it is never cleared
        // again.
        if (equal) source_->eof = true;
        return equal;
    }

private:
    const char* p_;
    Source* source_;
};

std::string with_position(std::string message, std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* base = text.data();
    const char* p = base;
    const char* end = base + offset;
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl) break;
        ++line;
        p = static_cast<const char*>(nl) + 1;
        line_start = static_cast<std::size_t>(p - base);
    }
    message += " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
    return message;
}

// A number in the form the reader classifies it: a whole number that fits 64 bits keeps
// its sign class; fractions, exponents, "-0" and larger whole numbers are floats.
struct Number {
    enum class Form { Unsigned, Negative, Float } form = Form::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::string_view raw;
};

double parse_double(std::string_view raw) {
    // strtod needs a terminating zero, which a view into the text does not have.
    const std::string copy(raw);
    return std::strtod(copy.c_str(), nullptr);
}

Number classify_number(std::string_view raw) {
    Number n;
    n.raw = raw;
    if (raw.find_first_of(".eE") == std::string_view::npos) {
        const bool negative = !raw.empty() && raw[0] == '-';
        const std::string_view digits = negative ? raw.substr(1) : raw;
        std::uint64_t magnitude = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // Above 18446744073709551615 from_chars reports an overflow, and the number falls through
        // to the float form.
        if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
            if (!negative) {
                n.form = Number::Form::Unsigned;
                n.u = magnitude;
                return n;
            }
            constexpr std::uint64_t limit = std::uint64_t{1} << 63;
            // Zero is left out here, so that "-0" becomes a float and keeps its sign.
            if (magnitude != 0 && magnitude <= limit) {
                n.form = Number::Form::Negative;
                // 2^63 has no positive int64 form, so the smallest value is given directly instead
                // of by negation.
                n.i = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
                return n;
            }
        }
    }
    n.form = Number::Form::Float;
    n.f = parse_double(raw);
    return n;
}

// Converts the digits again instead of narrowing n.f: going straight to float rounds once, while
// the way through double could round twice.
float number_to_f32(const Number& n) {
    float value = 0.0f;
    const auto res = std::from_chars(n.raw.data(), n.raw.data() + n.raw.size(), value);
    if (res.ec == std::errc() && res.ptr == n.raw.data() + n.raw.size()) return value;
    // Beyond the float range: overflow becomes infinite, underflow zero.
    return static_cast<float>(parse_double(n.raw));
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += '}';
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += '"';
    return out;
}

std::string number_found(const Number& n) {
    switch (n.form) {
        case Number::Form::Unsigned: return "integer `" + std::to_string(n.u) + "`";
        case Number::Form::Negative: return "integer `" + std::to_string(n.i) + "`";
        case Number::Form::Float: break;
    }
    return "floating point `" + shortest_double_text(n.f) + "`";
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> words, std::string_view none);

// What a value of `schema` must be; `field` (empty when the value is no record field or
// map entry) is named where the form is the reader's own rather than a type of the record.
std::string expected_text(const JsonSchema& schema, std::string_view field = {}) {
    const std::string for_field = field.empty() ? std::string() : " for `" + std::string(field) + "`";
    switch (schema.kind) {
        case JsonKind::U32: return "a whole number from 0 to 4294967295" + for_field;
        case JsonKind::F32: return "f32";
        case JsonKind::Bool: return "a boolean";
        case JsonKind::String: return "a string";
        // The text names the element's type and does not say that null is accepted too.
        case JsonKind::Optional: return expected_text(*schema.element, field);
        case JsonKind::Seq: return "a sequence";
        case JsonKind::Map: return "a map";
        case JsonKind::Struct: return "struct " + std::string(schema.name);
        case JsonKind::Enum: return one_of(schema.variants, "no value") + for_field;
        case JsonKind::Untagged: return "enum " + std::string(schema.name);
        case JsonKind::Unit: return "unit";
    }
    return "a value";
}

// An empty list gives `none`, which callers word to fit their own sentence.
std::string one_of(std::span<const std::string_view> words, std::string_view none) {
    if (words.empty()) return std::string(none);
    if (words.size() == 1) return "`" + std::string(words[0]) + "`";
    if (words.size() == 2) return "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(words[i]) + "`";
    }
    return out;
}

// One value without nested parts, as Handler passes it to Decoder. str points into the parser's
// own string and number.raw into the text, so a string has to be copied if it is to outlive the
// event.
struct Scalar {
    enum class Type { Null, Bool, Number, String } type = Type::Null;
    bool boolean = false;
    Number number{};
    std::string_view str{};
    std::size_t start = 0;  // first byte of the token
    std::size_t end = 0;    // just after the token
};

// The offset becomes a line and column only when Handler reports the failure, so alternatives of
// an untagged value can fail without the cost of counting lines.
struct Failure {
    std::string message;
    std::size_t offset = 0;
};

// Schema of the null in an enum's object form, `{"word": null}`.
const JsonSchema unit_schema{JsonKind::Unit};

// Checks one value against its schema event by event and builds the checked result.
class Decoder {
public:
    // The root value comes first, so its schema is pending from the start and its slot is the
    // result itself.
    Decoder(const JsonSchema& root, const Source& source) : source_(&source), pending_(&root), slot_(&result_) {}
    // Slots point into the decoder's own result, so a decoder stays where it was built.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    Decoder(Decoder&&) = default;  // needed by the alternatives' vector, which is reserved up front

    // Takes a value without nested parts. If no schema is pending, no key came before the value,
    // so it must be an array element, and next_element supplies its schema and slot.
    bool scalar(const Scalar& s) {
        if (in_untagged()) return untagged_event([&](Decoder& d) { return d.scalar(s); }, 0, s.end);
        if (!pending_ && !next_element(s.start)) return false;
        return scalar_value(*pending_, s);
    }

    // Opens an object or array: checks that the schema allows this bracket, stores an empty
    // container in the slot and pushes a frame that receives the events up to the matching end.
    bool start(bool object, std::size_t bracket) {
        if (in_untagged()) return untagged_event([&](Decoder& d) { return d.start(object, bracket); }, +1, 0);
        if (!pending_ && !next_element(bracket)) return false;
        const JsonSchema* schema = pending_;
        // A container is never null, so an optional one is checked as its element.
        if (schema->kind == JsonKind::Optional) schema = schema->element;
        const char* found = object ? "map" : "sequence";
        switch (schema->kind) {
            // A record may be written as an object, by field name, or as an array, by field order;
            // the result is an object in both cases.
            case JsonKind::Struct:
                store(nlohmann::json::object());
                break;
            case JsonKind::Map:
                if (!object) return invalid_type(found, *schema, bracket);
                store(nlohmann::json::object());
                break;
            case JsonKind::Seq:
                if (object) return invalid_type(found, *schema, bracket);
                store(nlohmann::json::array());
                break;
            // The object form names the word as its key, so nothing is stored before key() has
            // seen it.
            case JsonKind::Enum:
                if (!object) return fail("expected value", bracket + 1);
                break;
            case JsonKind::Untagged:
                // The alternatives get this start event as their first one, and the untagged frame
                // takes the place of the ordinary frame pushed below.
                return begin_untagged(*schema, [&](Decoder& d) { return d.start(object, bracket); });
            default:
                return invalid_type(found, *schema, bracket);
        }
        stack_.push_back(Frame{schema, slot_, object});
        // From here on the top frame decides what may follow: key() or next_element() sets schema
        // and slot anew.
        pending_ = nullptr;
        slot_ = nullptr;
        return true;
    }

    // Chooses schema and slot for the value that follows, according to the open container. It
    // relies on a frame being open, which holds because a key comes only after an object's start
    // was accepted.
    bool key(std::string_view key, std::size_t end) {
        if (in_untagged()) return untagged_event([&](Decoder& d) { return d.key(key, end); }, 0, 0);
        Frame& f = stack_.back();
        const JsonSchema& schema = *f.schema;
        switch (schema.kind) {
            case JsonKind::Struct: {
                for (std::size_t i = 0; i < schema.fields.size(); ++i) {
                    if (schema.fields[i].key != key) continue;
                    // Bit i stands for field i, so a record may have at most 64 fields for this
                    // mask to work.
                    if (f.seen & (std::uint64_t{1} << i))
                        return fail("duplicate field `" + std::string(key) + "`", settle(end, true));
                    f.seen |= std::uint64_t{1} << i;
                    pending_ = schema.fields[i].type;
                    pending_field_ = schema.fields[i].key;
                    // The entry is created only when its key appears, so an optional field that
                    // the text leaves out is absent from the result rather than null.
                    slot_ = &(*f.out)[std::string(key)];
                    return true;
                }
                std::vector<std::string_view> keys;
                for (const auto& field : schema.fields) keys.push_back(field.key);
                return fail("unknown field `" + std::string(key) + "`, expected " + one_of(keys, "there are no fields"),
                            settle(end, true));
            }
            case JsonKind::Map:
                pending_ = schema.element;
                pending_field_ = key;
                // A repeated map key is no error: operator[] finds the existing entry, and the
                // later value replaces the earlier one.
                slot_ = &(*f.out)[std::string(key)];
                return true;
            case JsonKind::Enum: {
                // An enum holds one word, so `{"a": null, "b": null}` fails at its second key.
                if (f.enum_state != 0) return fail("expected value", source_->skip_ws(source_->last_end));
                for (auto word : schema.variants) {
                    if (word != key) continue;
                    *f.out = std::string(word);
                    // The word is already in the result; the null after it is only checked and has
                    // no slot. value_done then moves the state to 2.
                    f.enum_state = 1;
                    pending_ = &unit_schema;
                    slot_ = nullptr;
                    return true;
                }
                return fail(unknown_variant(key, schema), end);
            }
            default:
                return fail("key must be a string", end);
        }
    }

    // Closes the container on top of the stack, after checking that nothing required is lacking,
    // and then counts it as a finished value of the container around it.
    bool end(bool object, std::size_t bracket) {
        if (in_untagged()) return untagged_event([&](Decoder& d) { return d.end(object, bracket); }, -1, bracket + 1);
        Frame& f = stack_.back();
        const JsonSchema& schema = *f.schema;
        if (schema.kind == JsonKind::Struct) {
            for (std::size_t i = 0; i < schema.fields.size(); ++i) {
                const auto& field = schema.fields[i];
                // The object form goes by the fields seen, in any order; the first lacking one in
                // schema order is named.
                if (f.object && field.required && !(f.seen & (std::uint64_t{1} << i)))
                    return fail("missing field `" + std::string(field.key) + "`", settle(bracket, true));
                // The array form goes by position, with index equal to the number of elements
                // read. With three fields and two elements, a third field that arrays must give
                // fails as "invalid length 2".
                if (!f.object && i >= f.index && field.required_in_array)
                    return fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(schema.name) +
                                    " with " + std::to_string(schema.fields.size()) + " elements",
                                settle(bracket, false));
            }
        } else if (schema.kind == JsonKind::Enum && f.enum_state == 0) {
            // The braces were empty, so no word was named.
            return fail("expected value", bracket + 1);
        }
        stack_.pop_back();
        value_done();
        return true;
    }

    bool complete() const { return done_; }
    bool failed() const { return failed_; }
    nlohmann::json& result() { return result_; }
    const Failure& failure() const { return failure_; }

private:
    // One open container. Object records use `seen`, array records `index` and enums `enum_state`;
    // `alternatives` and `depth` serve untagged values only.
    struct Frame {
        const JsonSchema* schema;
        nlohmann::json* out;
        bool object;
        std::size_t index = 0;    // array form of a record: next field
        std::uint64_t seen = 0;   // object form of a record: fields given
        int enum_state = 0;       // 0 before the word, 1 before its null, 2 after
        std::vector<Decoder> alternatives{};
        int depth = 0;
    };

    // Growth of stack_ must move the frames, since decoders cannot be copied. A moved vector hands
    // over its buffer, so the alternatives keep their addresses and their slots stay valid.
    static_assert(std::is_nothrow_move_constructible_v<std::vector<Decoder>>);

    bool in_untagged() const { return !stack_.empty() && stack_.back().schema->kind == JsonKind::Untagged; }

    // Returns false so that callers can pass the result straight on; false makes the parser stop.
    bool fail(std::string message, std::size_t offset) {
        failure_ = {std::move(message), offset};
        failed_ = true;
        return false;
    }

    // Errors that a record raises without a position of its own are placed where the
    // record's reader stopped: past white space and the record's closing bracket.
    std::size_t settle(std::size_t raised, bool object) const {
        std::size_t p = source_->skip_ws(raised);
        // With a field missing at a `}` at offset 10, the result is 11; after a duplicate key the
        // next byte is usually a colon, and only white space is skipped.
        if (p < source_->text.size() && source_->text[p] == (object ? '}' : ']')) ++p;
        return p;
    }

    bool invalid_type(const std::string& found, const JsonSchema& schema, std::size_t offset) {
        return fail("invalid type: " + found + ", expected " + expected_text(schema, pending_field_), offset);
    }

    static std::string unknown_variant(std::string_view word, const JsonSchema& schema) {
        return "unknown variant `" + std::string(word) + "`, expected " + one_of(schema.variants, "there are no variants");
    }

    void store(nlohmann::json value) {
        if (slot_) *slot_ = std::move(value);
    }

    // Called after each finished value, nested or not. With no frame left the root is complete;
    // otherwise the next key or element must set schema and slot again.
    void value_done() {
        pending_ = nullptr;
        slot_ = nullptr;
        if (stack_.empty()) {
            done_ = true;
        } else if (stack_.back().schema->kind == JsonKind::Enum) {
            stack_.back().enum_state = 2;
        }
    }

    // In an array: the slot and schema of the next element.
    bool next_element(std::size_t value_start) {
        if (stack_.empty()) return fail("trailing characters", value_start + 1);
        Frame& f = stack_.back();
        if (f.schema->kind == JsonKind::Seq) {
            // push_back may relocate the earlier elements, but these are finished and no slot
            // points at them any more. The new slot is taken after the push for the same reason.
            f.out->push_back(nullptr);
            slot_ = &f.out->back();
            pending_ = f.schema->element;
            pending_field_.clear();
            return true;
        }
        if (f.schema->kind == JsonKind::Struct && !f.object) {
            // More elements than the record has fields are refused; fewer are judged in end().
            if (f.index >= f.schema->fields.size()) return fail("trailing characters", value_start + 1);
            const JsonField& field = f.schema->fields[f.index++];
            slot_ = &(*f.out)[std::string(field.key)];
            pending_ = field.type;
            pending_field_ = field.key;
            return true;
        }
        return fail("expected value", value_start + 1);
    }

    bool scalar_value(const JsonSchema& schema, const Scalar& s) {
        using T = Scalar::Type;
        // A lambda, so that the description is built only when a check fails.
        const auto found = [&]() -> std::string {
            switch (s.type) {
                case T::Null: return "null";
                case T::Bool: return s.boolean ? "boolean `true`" : "boolean `false`";
                case T::Number: return number_found(s.number);
                case T::String: return "string " + debug_quoted(s.str);
            }
            return "value";
        };
        switch (schema.kind) {
            case JsonKind::Optional:
                if (s.type == T::Null) {
                    store(nullptr);
                    value_done();
                    return true;
                }
                // Anything but null must satisfy the element's schema.
                return scalar_value(*schema.element, s);
            case JsonKind::Unit:
                if (s.type != T::Null) return invalid_type(found(), schema, s.end);
                break;
            case JsonKind::U32:
                // 3.0, 1e3 and "-0" have the float form and fail as a wrong type; -1 and
                // 4294967296 are integers and fail below as a wrong value.
                if (s.type != T::Number || s.number.form == Number::Form::Float)
                    return invalid_type(found(), schema, s.end);
                if (s.number.form == Number::Form::Negative || s.number.u > std::numeric_limits<std::uint32_t>::max())
                    return fail("invalid value: " + found() + ", expected " + expected_text(schema, pending_field_), s.end);
                store(static_cast<std::uint32_t>(s.number.u));
                break;
            case JsonKind::F32:
                if (s.type != T::Number) return invalid_type(found(), schema, s.end);
                // Whole numbers are accepted too. The float is widened to double without change,
                // so the result holds the value rounded to float: 0.1 is kept as about
                // 0.100000001.
                store(static_cast<double>(number_to_f32(s.number)));
                break;
            case JsonKind::Bool:
                if (s.type != T::Bool) return invalid_type(found(), schema, s.end);
                store(s.boolean);
                break;
            case JsonKind::String:
                if (s.type != T::String) return invalid_type(found(), schema, s.end);
                store(std::string(s.str));
                break;
            case JsonKind::Enum: {
                if (s.type != T::String) return fail("expected value", s.start + 1);
                bool known = false;
                for (auto word : schema.variants) known = known || word == s.str;
                if (!known) return fail(unknown_variant(s.str, schema), s.end);
                store(std::string(s.str));
                break;
            }
            case JsonKind::Untagged:
                begin_untagged(schema, [&](Decoder& d) { return d.scalar(s); });
                // A lone scalar has no closing event, so the frame just opened is finished at
                // once.
                return finish_untagged(s.end);
            default:
                return invalid_type(found(), schema, s.end);
        }
        value_done();
        return true;
    }

    // Opens a frame with one decoder for each alternative of the schema and hands the value's
    // first event to all of them. A refusal needs no handling here, because the decoder keeps it
    // in failed_.
    template <typename Event>
    bool begin_untagged(const JsonSchema& schema, Event&& first) {
        // The value opens the untagged frame; a container's end or a lone scalar closes it.
        Frame f{&schema, slot_, true};
        // Reserved so the alternatives never move: each one points into itself.
        f.alternatives.reserve(schema.alternatives.size());
        for (const JsonSchema* alt : schema.alternatives) f.alternatives.emplace_back(*alt, *source_);
        stack_.push_back(std::move(f));
        pending_ = nullptr;
        slot_ = nullptr;
        auto& top = stack_.back();
        for (auto& d : top.alternatives) first(d);
        // Counts the start event just delivered, which did not pass through untagged_event.
        top.depth = 1;
        return true;
    }

    // Buffers nothing: every alternative sees the events as they come and drops out at
    // its first fault; the value ends when the nesting returns to its level.
    template <typename Event>
    bool untagged_event(Event&& event, int depth_change, std::size_t value_end) {
        Frame& f = stack_.back();
        for (auto& d : f.alternatives)
            if (!d.failed_) event(d);
        // For `{"a":[1]}` the depth goes 1, 2, 1, 0, and the last step closes the value.
        f.depth += depth_change;
        if (depth_change < 0 && f.depth == 0) return finish_untagged(value_end);
        // True even when all alternatives have failed: the mismatch is reported at the value's
        // end, so a syntax fault further inside the value is reported instead.
        return true;
    }

    bool finish_untagged(std::size_t value_end) {
        // Taken off the stack first, so that value_done and settle see the container around the
        // value.
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        for (auto& d : f.alternatives) {
            // The first alternative in schema order that accepted the whole value wins, so where
            // several would match, the order in the schema decides.
            if (d.failed_ || !d.done_) continue;
            slot_ = f.out;
            store(std::move(d.result_));
            value_done();
            return true;
        }
        const std::string message = "data did not match any variant of untagged enum " + std::string(f.schema->name);
        // At the root there is no record whose closing bracket could be stepped over.
        if (stack_.empty()) return fail(message, value_end);
        return fail(message, settle(value_end, stack_.back().object));
    }

    const Source* source_;
    std::vector<Frame> stack_;
    const JsonSchema* pending_;
    std::string pending_field_;  // the record field or map key being read, if any
    nlohmann::json* slot_;
    nlohmann::json result_;
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

// Receives nlohmann-json's events, feeds the decoder, and turns syntax faults into the
// reader's own messages and positions.
class Handler {
public:
    Handler(Source& source, const JsonSchema& schema) : source_(source), decoder_(schema, source) {}

    bool null() { return scalar(Scalar{Scalar::Type::Null}, source_.cursor); }
    bool boolean(bool value) {
        Scalar s{Scalar::Type::Bool};
        s.boolean = value;
        return scalar(s, source_.cursor);
    }
    // The parser's converted numbers are ignored; number() reads the digits from the text again,
    // so that sign class and float rounding follow the reader's own rules.
    bool number_integer(std::int64_t) { return number(); }
    bool number_unsigned(std::uint64_t) { return number(); }
    bool number_float(double, const std::string&) { return number(); }
    bool string(std::string& value) {
        Scalar s{Scalar::Type::String};
        s.str = value;
        return scalar(s, source_.cursor);
    }
    bool binary(nlohmann::json::binary_t&) { return fail_syntax("expected value", source_.cursor); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    // The decoder sees the key before last_end moves, since its own error positions may start from
    // the previous token.
    bool key(std::string& k) {
        const std::size_t end = source_.cursor;
        if (!decoder_.key(k, end)) return decoder_failed();
        advance(end, Last::Key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Must come first: classify_syntax_error may end in string_fault, which uses the message
        // chosen here.
        note_string_fault(ex);
        classify_syntax_error(ex);
        return false;
    }

    Decoder& decoder() { return decoder_; }
    const std::string& error() const { return error_; }

private:
    enum class Last { None, StartObject, StartArray, Key, Value };

    // Cuts the number out of the text: it starts at the first token after last_end and ends where
    // number_end says. last_end must therefore still belong to the previous token.
    bool number() {
        const std::size_t end = source_.number_end();
        Scalar s{Scalar::Type::Number};
        const std::size_t start = source_.token_start(source_.last_end);
        s.number = classify_number(source_.text.substr(start, end - start));
        return scalar(s, end);
    }

    bool scalar(Scalar s, std::size_t end) {
        s.start = source_.token_start(source_.last_end);
        s.end = end;
        const bool was_number = s.type == Scalar::Type::Number;
        if (!decoder_.scalar(s)) return decoder_failed();
        advance(end, Last::Value);
        // Set after advance, which clears it. It lets a digit right behind a number be recognised
        // as part of a malformed one.
        last_number_ = was_number;
        return true;
    }

    bool open(bool object) {
        // The bracket is the byte read last, so the cursor stands just behind it.
        const std::size_t bracket = source_.cursor - 1;
        if (!decoder_.start(object, bracket)) return decoder_failed();
        containers_.push_back(object);
        // json_max_depth open containers are allowed and one more is refused. The decoder has
        // checked the bracket before, so a schema fault at that bracket is reported rather than
        // the depth.
        if (containers_.size() > json_max_depth) return fail_syntax("recursion limit exceeded", bracket + 1);
        advance(source_.cursor, object ? Last::StartObject : Last::StartArray);
        return true;
    }

    bool close(bool object) {
        const std::size_t bracket = source_.cursor - 1;
        if (!decoder_.end(object, bracket)) return decoder_failed();
        containers_.pop_back();
        advance(source_.cursor, Last::Value);
        return true;
    }

    void advance(std::size_t end, Last last) {
        source_.last_end = end;
        last_ = last;
        last_number_ = false;
    }

    // Schema faults take this way to the error text, syntax faults go through fail_syntax; either
    // one ends the parse with false.
    bool decoder_failed() {
        error_ = with_position(decoder_.failure().message, source_.text, decoder_.failure().offset);
        return false;
    }

    bool fail_syntax(const char* message, std::size_t offset) {
        error_ = with_position(message, source_.text, offset);
        return false;
    }

    // nlohmann-json's messages and positions differ from the reader's, so the fault is
    // located again from the last good token: only separators and one token lie between.
    void classify_syntax_error(const nlohmann::detail::exception& ex) {
        const std::string_view text = source_.text;
        const std::size_t len = text.size();
        std::size_t p = source_.last_end;
        const auto ws = [&] { p = source_.skip_ws(p); };

        switch (last_) {
            case Last::None:
                return value_fault(p, ex);
            case Last::StartObject:
                ws();
                if (p >= len) return (void)fail_syntax("EOF while parsing an object", len);
                // A sound key would have moved last_ on to Key, so a quote here means that the
                // string itself is broken.
                if (text[p] == '"') return string_fault();
                return (void)fail_syntax("key must be a string", p + 1);
            case Last::Key:
                ws();
                if (p >= len) return (void)fail_syntax("EOF while parsing an object", len);
                if (text[p] != ':') return (void)fail_syntax("expected `:`", p + 1);
                return value_fault(p + 1, ex);
            case Last::StartArray:
                ws();
                if (p >= len) return (void)fail_syntax("EOF while parsing a list", len);
                return value_fault(p, ex);
            case Last::Value:
                break;
        }
        // In `[01]` the parser reports 0 as a number and then stumbles over the 1; the digit
        // directly behind the number shows it, giving "invalid number" at column 3.
        if (last_number_ && p < len && is_digit(text[p])) return (void)fail_syntax("invalid number", p + 1);
        ws();
        // Outside all containers the value was complete, so whatever follows is too much.
        if (containers_.empty()) return (void)fail_syntax("trailing characters", p + 1);
        const bool object = containers_.back();
        if (p >= len) return (void)fail_syntax(object ? "EOF while parsing an object" : "EOF while parsing a list", len);
        if (text[p] != ',')
            return (void)fail_syntax(object ? "expected `,` or `}`" : "expected `,` or `]`", p + 1);
        ++p;
        ws();
        if (p >= len) return (void)fail_syntax("EOF while parsing a value", len);
        // In `[1,]` the bracket at offset 3 follows the comma, which gives "trailing comma" at
        // column 4.
        if (text[p] == (object ? '}' : ']')) return (void)fail_syntax("trailing comma", p + 1);
        // After a comma an array needs a value, while an object needs a quoted key.
        if (!object) return value_fault(p, ex);
        if (text[p] == '"') return string_fault();
        fail_syntax("key must be a string", p + 1);
    }

    // The fault lies in the value that starts at or after p.
    void value_fault(std::size_t p, const nlohmann::detail::exception& ex) {
        const std::string_view text = source_.text;
        p = source_.skip_ws(p);
        if (p >= text.size()) return (void)fail_syntax("EOF while parsing a value", text.size());
        const char c = text[p];
        if (c == '"') return string_fault();
        if (c == '-' || is_digit(c)) {
            // Error 406 means a well-formed number too large for a double, such as 1e400; it is
            // placed at the number's end, not at the byte read after it.
            if (ex.id == 406) return (void)fail_syntax("number out of range", source_.number_end());
            if (source_.eof) return (void)fail_syntax("EOF while parsing a value", text.size());
            // The cursor is just behind the byte that broke the number.
            return (void)fail_syntax("invalid number", source_.cursor);
        }
        if (c == 't' || c == 'f' || c == 'n') {
            // The text ended within a word such as `tru`; otherwise the cursor is just behind the
            // first letter that does not fit.
            if (source_.eof) return (void)fail_syntax("EOF while parsing a value", text.size());
            return (void)fail_syntax("expected ident", source_.cursor);
        }
        fail_syntax("expected value", p + 1);
    }

    void string_fault() {
        // Checked before the stored message, since a string cut off by the end of the text has no
        // faulty byte to name.
        if (source_.eof) return (void)fail_syntax("EOF while parsing a string", source_.text.size());
        fail_syntax(string_fault_message_, source_.cursor);
    }

    // Translates the library's wording by searching for parts of it. If a message changes so that
    // no part matches, the fault is reported as "invalid escape", which is also the fallback for
    // real escape faults.
    void note_string_fault(const nlohmann::detail::exception& ex) {
        const std::string_view what = ex.what();
        if (what.find("control character") != std::string_view::npos)
            string_fault_message_ = "control character (\\u0000-\\u001F) found while parsing a string";
        else if (what.find("must be followed by U+DC00") != std::string_view::npos)
            string_fault_message_ = "lone leading surrogate in hex escape";
        else if (what.find("must follow U+D800") != std::string_view::npos || what.find("UTF-8") != std::string_view::npos)
            string_fault_message_ = "invalid unicode code point";
        else
            string_fault_message_ = "invalid escape";
    }

    Source& source_;
    Decoder decoder_;
    std::vector<bool> containers_;  // open containers, true for objects
    Last last_ = Last::None;
    bool last_number_ = false;
    std::string error_;
    const char* string_fault_message_ = "invalid escape";
};

}  // namespace

// Positions in error messages refer to `text` as given, with the white space around the value
// included.
tv::Result<nlohmann::json, std::string> read_json(std::string_view text, const JsonSchema& schema) {
    Source source{text};
    // White space around the value is stepped over here: the parser's lexer is slow on
    // long runs of it, and positions at the end of the text stay those of the whole text.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ws(text[begin])) ++begin;
    while (end > begin && is_ws(text[end - 1])) --end;
    // Both offsets start at the first byte handed over, so they count from the start of the whole
    // text.
    source.cursor = begin;
    source.last_end = begin;
    // The parser steps over a byte order mark without an event, so token searches must start
    // behind it. The cursor stays, because the iterator still hands over those three bytes.
    if (text.substr(begin).starts_with("\xEF\xBB\xBF")) source.last_end = begin + 3;
    Handler handler(source, schema);
    try {
        CountingIterator first(text.data() + begin, &source);
        // Both iterators share the Source, so reaching this trimmed end sets its eof flag.
        CountingIterator last(text.data() + end, &source);
        if (!nlohmann::json::sax_parse(first, last, &handler)) return tv::unexpected(handler.error());
    } catch (const std::exception& e) {
        // Exceptions thrown during the parse become an ordinary error result instead of reaching
        // the caller.
        return tv::unexpected(std::string("could not read JSON: ") + e.what());
    }
    // The parse ended without a fault but the decoder has no finished root value, so there is no
    // result to return.
    if (!handler.decoder().complete()) return tv::unexpected(with_position("EOF while parsing a value", text, text.size()));
    return std::move(handler.decoder().result());
}

}  // namespace tv::app
