#pragma once
// A success value or an error text, for every fallible backend operation.
#include <string>
#include <utility>
#include <variant>

namespace qv {

struct Err {
    std::string text;
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Err error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Err> v_;
};

struct Unit {};
using Status = Result<Unit>;

// The one answer of a backend command: a success text or an error text.
using CommandResult = Result<std::string>;

inline CommandResult success(std::string text) { return CommandResult(std::move(text)); }
inline CommandResult failure(std::string text) { return CommandResult(Err{std::move(text)}); }

}  // namespace qv
