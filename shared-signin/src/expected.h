#pragma once
// A value or an error, for a library that must not depend on the rest of the program.

#include <utility>
#include <variant>

namespace telvo::signin {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<E> unexpected(E error) {
    return Unexpected<E>{std::move(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
  public:
    Expected(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> e) : m_v(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(m_v); }
    E&& error() && { return std::get<1>(std::move(m_v)); }
    T release_value() && { return std::get<0>(std::move(m_v)); }

  private:
    std::variant<T, E> m_v;
};

// Success carries nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
  public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> e) : m_v(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    const E& error() const& { return std::get<1>(m_v); }
    E&& error() && { return std::get<1>(std::move(m_v)); }
    void release_value() && {}

  private:
    std::variant<std::monostate, E> m_v;
};

}  // namespace telvo::signin

// The value of an Expected, or its error returned from the enclosing function:
// `auto reply = SIGNIN_TRY(call(client, path, body));`. A GNU statement expression.
#define SIGNIN_TRY(...)                                                                       \
    ({                                                                                        \
        auto&& signin_try_ = (__VA_ARGS__);                                                   \
        if (!signin_try_) return ::telvo::signin::unexpected(std::move(signin_try_).error()); \
        std::move(signin_try_).release_value();                                               \
    })
