#pragma once

#include "kit/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tv::kit {

// Types that may be stored persisted: a fixed name in the saved file, a serialiser to
// text and a parser from it (nullopt with the reason when the text does not parse).
template <typename T>
struct PersistedType;

template <>
struct PersistedType<std::string> {
    static constexpr std::string_view name = "text";
    static std::string serialise(const std::string& value);  // a JSON string literal
    static bool parse(std::string_view text, std::string& out, std::string& error);
};
template <>
struct PersistedType<bool> {
    static constexpr std::string_view name = "bool";
    static std::string serialise(bool value);
    static bool parse(std::string_view text, bool& out, std::string& error);
};
template <>
struct PersistedType<double> {
    static constexpr std::string_view name = "f64";
    static std::string serialise(double value);
    static bool parse(std::string_view text, double& out, std::string& error);
};
template <>
struct PersistedType<std::uint64_t> {
    static constexpr std::string_view name = "u64";
    static std::string serialise(std::uint64_t value);
    static bool parse(std::string_view text, std::uint64_t& out, std::string& error);
};

template <typename T>
concept Persistable = requires { PersistedType<T>::name; };

namespace detail {

// One distinct address per stored type: the type half of a memory key.
using TypeKey = const void*;
template <typename T>
struct TypeTag {
    static constexpr char tag = 0;
};
template <typename T>
constexpr TypeKey type_key() {
    return &TypeTag<std::remove_cvref_t<T>>::tag;
}

struct Box {
    virtual ~Box() = default;
    virtual std::unique_ptr<Box> clone() const = 0;
};
template <typename T>
struct ValueBox final : Box {
    explicit ValueBox(T v) : value(std::move(v)) {}
    std::unique_ptr<Box> clone() const override { return std::make_unique<ValueBox>(value); }
    T value;
};

// A persisted type as the saved file names it; the name view lives for the program.
struct PersistedTypeRow {
    std::string_view name;
    TypeKey key;
};
// The persisted type registered under a saved type name, or null.
const PersistedTypeRow* persisted_type_by_name(std::string_view name);

}  // namespace detail

// Called once with a line of text for each problem worth a log line.
using WarningSink = std::function<void(std::string_view)>;

// What loading saved memory found.
struct MemoryLoadReport {
    std::size_t loaded = 0;
    std::size_t skipped = 0;      // entries with an unknown type, a bad id or a duplicate key
    bool first_start = false;     // no usable saved memory: nothing was loaded
    std::string reason;           // why, when first_start or skipped is set
};

// The per-context memory: one value per (id, type). An entry is live (a typed value) or
// serialised (text loaded from a previous run, parsed on its first persisted read).
// Not locked itself: the context guards it.
class Memory {
public:
    Memory() = default;
    Memory(const Memory& other);
    Memory& operator=(const Memory& other);
    Memory(Memory&&) noexcept = default;
    Memory& operator=(Memory&&) noexcept = default;

    // A live value of that type; serialised entries count as absent.
    template <typename T>
    std::optional<T> read_temp(Id id) const {
        const auto it = entries_.find(Key{id, detail::type_key<T>()});
        if (it == entries_.end() || !it->second.live) return std::nullopt;
        return static_cast<const detail::ValueBox<T>&>(*it->second.live).value;
    }
    // Like read_temp, but parses a serialised entry and keeps the live value. A text
    // that does not parse reads absent and warns once; it stays until overwritten.
    template <Persistable T>
    std::optional<T> read_persisted(Id id, const WarningSink& warn) {
        const auto it = entries_.find(Key{id, detail::type_key<T>()});
        if (it == entries_.end()) return std::nullopt;
        Entry& entry = it->second;
        if (!entry.live) {
            T parsed{};
            std::string error;
            if (!PersistedType<T>::parse(entry.text, parsed, error)) {
                if (!entry.warned && warn) {
                    warn("saved interface memory: value of type " + std::string(PersistedType<T>::name) +
                         " does not parse: " + error);
                }
                entry.warned = true;
                return std::nullopt;
            }
            entry.live = std::make_unique<detail::ValueBox<T>>(std::move(parsed));
            entry.serialise = &serialise_box<T>;
            entry.type_name = PersistedType<T>::name;
            entry.text.clear();
        }
        return static_cast<const detail::ValueBox<T>&>(*entry.live).value;
    }

    template <typename T>
    void write_temp(Id id, T value) {
        auto [it, inserted] = entries_.try_emplace(Key{id, detail::type_key<T>()});
        Entry& entry = it->second;
        if (!inserted && entry.is_persisted()) ++persisted_generation_;
        entry = Entry{std::make_unique<detail::ValueBox<T>>(std::move(value)), nullptr, {}, {}, false};
    }
    template <Persistable T>
    void write_persisted(Id id, T value) {
        Entry& entry = entries_[Key{id, detail::type_key<T>()}];
        // A rewrite of the same value leaves the saved file as it is.
        if (!(entry.serialise && entry.live &&
              static_cast<const detail::ValueBox<T>&>(*entry.live).value == value)) {
            ++persisted_generation_;
        }
        entry = Entry{std::make_unique<detail::ValueBox<T>>(std::move(value)), &serialise_box<T>,
                      PersistedType<T>::name, {}, false};
    }

    // One read-compute-insert: compute(optional stored value) -> pair(new value, result).
    template <typename T, typename F>
    auto update(Id id, F&& compute) {
        auto [value, result] = compute(read_temp<T>(id));
        write_temp<T>(id, std::move(value));
        return result;
    }

    template <typename T>
    void remove(Id id) {
        const auto it = entries_.find(Key{id, detail::type_key<T>()});
        if (it == entries_.end()) return;
        if (it->second.is_persisted()) ++persisted_generation_;
        entries_.erase(it);
    }

    // Removes temporary entries; persisted ones (live or still serialised) stay.
    void clear_temporary();
    void clear();
    std::size_t size() const { return entries_.size(); }

    // Whether a persisted value changed since the saved state of mark_saved. A
    // generation names the persisted state at one moment.
    bool persisted_changed() const { return persisted_generation_ != saved_generation_; }
    std::uint64_t persisted_generation() const { return persisted_generation_; }
    void mark_saved(std::uint64_t generation) { saved_generation_ = generation; }

    // The persisted entries as pretty-printed JSON, sorted by id and type.
    std::string saved_text() const;
    // Adds the entries of a saved text in serialised form, replacing equal keys.
    MemoryLoadReport load_saved_text(std::string_view text, const WarningSink& warn);

private:
    struct Key {
        Id id;
        detail::TypeKey type;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return static_cast<std::size_t>(k.id.value() ^ (reinterpret_cast<std::uintptr_t>(k.type) * 0x9e3779b97f4a7c15ULL));
        }
    };
    struct Entry {
        std::unique_ptr<detail::Box> live;             // null while serialised
        std::string (*serialise)(const detail::Box&);  // set for live persisted values
        std::string_view type_name;                    // persisted entries only
        std::string text;                              // the saved text while serialised
        bool warned = false;
        bool is_persisted() const { return serialise != nullptr || !live; }
    };

    template <typename T>
    static std::string serialise_box(const detail::Box& box) {
        return PersistedType<T>::serialise(static_cast<const detail::ValueBox<T>&>(box).value);
    }

    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::uint64_t persisted_generation_ = 0;
    std::uint64_t saved_generation_ = 0;
};

}  // namespace tv::kit
