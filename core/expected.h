// The one way every program of the tree returns "a value, or why not": a value or an error, never both,
// shaped as C++23's std::expected so that moving to it is a rename (Expected to std::expected, Unexpected
// to std::unexpected). Exceptions stay for what ends a visit.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace pegola::core {

// The error an Expected is made from: return Unexpected(error) where the function fails.
template <typename E>
class Unexpected {
public:
    template <typename G = E>
    requires std::is_constructible_v<E, G> &&
        (!std::is_same_v<std::remove_cvref_t<G>, Unexpected>)constexpr explicit Unexpected(G&& error)
        : error_(std::forward<G>(error))
    {
    }

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

    template <typename G>
    friend constexpr bool operator==(const Unexpected& one, const Unexpected<G>& other)
    {
        return one.error() == other.error();
    }

private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// What value() throws when the Expected holds an error: a caller that did not look first, which is a
// fault of the program and ends a visit as an internal error.
class BadExpectedAccess : public std::exception {
public:
    const char* what() const noexcept override { return "the value of an Expected that holds an error"; }
};

template <typename T, typename E>
class Expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr Expected() requires std::is_default_constructible_v<T> : held_(std::in_place_index<0>) {}

    template <typename U = T>
    requires std::is_constructible_v<T, U> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Expected>)&&(!std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)&&(
            !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>)constexpr explicit(!std::is_convertible_v<U, T>)
            Expected(U&& value)
        : held_(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    template <typename G>
    requires std::is_constructible_v<E, const G&>
    constexpr Expected(const Unexpected<G>& error) : held_(std::in_place_index<1>, error.error()) {}

    template <typename G>
    requires std::is_constructible_v<E, G>
    constexpr Expected(Unexpected<G>&& error) : held_(std::in_place_index<1>, std::move(error).error()) {}

    constexpr bool has_value() const noexcept { return held_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& value() &
    {
        if (!has_value()) throw BadExpectedAccess{};
        return std::get<0>(held_);
    }
    constexpr const T& value() const&
    {
        if (!has_value()) throw BadExpectedAccess{};
        return std::get<0>(held_);
    }
    constexpr T&& value() &&
    {
        if (!has_value()) throw BadExpectedAccess{};
        return std::get<0>(std::move(held_));
    }

    // Only after has_value() said false.
    constexpr const E& error() const& { return std::get<1>(held_); }
    constexpr E& error() & { return std::get<1>(held_); }
    constexpr E&& error() && { return std::get<1>(std::move(held_)); }

    // Only after has_value() said true.
    constexpr const T& operator*() const& { return std::get<0>(held_); }
    constexpr T& operator*() & { return std::get<0>(held_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(held_)); }
    constexpr const T* operator->() const { return &std::get<0>(held_); }
    constexpr T* operator->() { return &std::get<0>(held_); }

    template <typename U>
    constexpr T value_or(U&& fallback) const&
    {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    constexpr T value_or(U&& fallback) &&
    {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
    }

    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Expected>) friend constexpr bool operator==(const Expected& one,
                                                                                                 const U& value)
    {
        return one.has_value() && *one == value;
    }
    template <typename G>
    friend constexpr bool operator==(const Expected& one, const Unexpected<G>& error)
    {
        return !one.has_value() && one.error() == error.error();
    }

private:
    std::variant<T, E> held_;
};

// Nothing, or why not: the form for a step that has no value to give.
template <typename E>
class Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Expected() noexcept = default;

    template <typename G>
    requires std::is_constructible_v<E, const G&>
    constexpr Expected(const Unexpected<G>& error) : held_(std::in_place_index<1>, error.error()) {}

    template <typename G>
    requires std::is_constructible_v<E, G>
    constexpr Expected(Unexpected<G>&& error) : held_(std::in_place_index<1>, std::move(error).error()) {}

    constexpr bool has_value() const noexcept { return held_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr void value() const
    {
        if (!has_value()) throw BadExpectedAccess{};
    }

    // Only after has_value() said false.
    constexpr const E& error() const& { return std::get<1>(held_); }
    constexpr E& error() & { return std::get<1>(held_); }
    constexpr E&& error() && { return std::get<1>(std::move(held_)); }

    template <typename G>
    friend constexpr bool operator==(const Expected& one, const Unexpected<G>& error)
    {
        return !one.has_value() && one.error() == error.error();
    }

private:
    std::variant<std::monostate, E> held_;
};

} // namespace pegola::core

// Returns step's error from the function it stands in, which returns an Expected of the same error type;
// step's value, if any, is dropped. A statement, so that it reads as the early return it is.
#define PEGOLA_TRY(step)                                                                                               \
    do {                                                                                                               \
        if (auto pegola_tried = (step); !pegola_tried)                                                                 \
            return ::pegola::core::Unexpected(std::move(pegola_tried).error());                                        \
    } while (false)
