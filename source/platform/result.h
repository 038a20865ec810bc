// result.h: the value of an expected outcome, or the German text that says why there is none.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kavor {

// The reason an operation did not happen, as a German text for the user.
struct Failure
{
    std::string text;
};

// Either a value or a Failure. Expected outcomes (unknown person, month closed, bad input) are
// Results; what no caller can plan for is thrown.
template<typename T>
class Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Failure failure)
        : m_value(std::move(failure))
    {
    }

    bool Ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& { return std::get<T>(m_value); }
    T& Value() & { return std::get<T>(m_value); }
    T&& Value() && { return std::get<T>(std::move(m_value)); }
    const T& operator*() const& { return Value(); }
    const T* operator->() const { return &Value(); }

    // Empty text when the result holds a value.
    const std::string& Error() const
    {
        static const std::string none;
        return Ok() ? none : std::get<Failure>(m_value).text;
    }

private:
    std::variant<T, Failure> m_value;
};

// A Result without a value: success, or a Failure.
template<>
class Result<void>
{
public:
    Result() = default;
    Result(Failure failure)
        : m_failed(true)
        , m_error(std::move(failure.text))
    {
    }

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    const std::string& Error() const { return m_error; }

private:
    bool m_failed = false;
    std::string m_error;
};

} // namespace kavor
