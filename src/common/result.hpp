/*
 * Holds either a success value or an error in one object. A function returns a plain value, or an
 * error wrapped by the helper, and both convert implicitly to its result type. The caller tests
 * the result first, then reads the side that is present.
 */
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace tv {

// Carries the error side of a Result when constructing one.
template <typename E>
struct Unexpected {
    E error;
};

// Decaying the type stores a copy when given an lvalue: `unexpected(errno)` yields an
// Unexpected<int>, not a reference.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

// A value or an error; errors are values, never exceptions across area boundaries.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    // The side is chosen by index, not by type, so T and E may be the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Result(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // With NDEBUG the assert vanishes, and std::get throws std::bad_variant_access on the wrong
    // side.
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success carries no value here, so a flag tells the sides apart; E must be default-constructible
// because the error member exists even on success.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename G>
    Result(Unexpected<G> e) : error_(E(std::move(e.error))), ok_(false) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const { assert(ok_); }

    E& error() & { assert(!ok_); return error_; }
    const E& error() const& { assert(!ok_); return error_; }

private:
    E error_{};
    bool ok_ = true;
};

}  // namespace tv
