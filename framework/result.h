#pragma once
// Errors are values: a failed operation carries a short plain text, as pages receive it.

#include <string>
#include <utility>
#include <variant>

namespace trellis {

struct Error {
    std::string message;
};

inline Error err(std::string message) {
    return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : m_v(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T release_value() && { return std::get<0>(std::move(m_v)); }

    const std::string& error() const& { return std::get<1>(m_v).message; }
    Error take_error() && { return std::get<1>(std::move(m_v)); }

  private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : m_error(std::move(e.message)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void release_value() && {}

    const std::string& error() const& { return m_error; }
    Error take_error() && { return Error{std::move(m_error)}; }

  private:
    std::string m_error;
    bool m_failed = false;
};

using Status = Result<void>;

}  // namespace trellis

// The value of a Result, or its error returned from the enclosing function:
// `auto id = TRY(fields.text("id"));`. A GNU statement expression (g++ and clang).
#define TRY(...)                                                        \
    ({                                                                  \
        auto&& trellis_try_ = (__VA_ARGS__);                            \
        if (!trellis_try_) return std::move(trellis_try_).take_error(); \
        std::move(trellis_try_).release_value();                        \
    })
