#pragma once
// Result<T>: a value, or an error that says why there is none. The error style of every layer that
// returns instead of throwing (files, downloads, bundles, parsers): a caller checks ok() (or the
// result as a bool) before it reads value(), and passes error() on or logs its message.
//
// Result<> (Result<void>) is the form for operations that give nothing back but may fail. An
// Error's code is for callers whose protocol has failure codes (the update flow's numbered
// failures); elsewhere it stays 0 and the message carries the reason.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace sys {

struct Error {
    std::string message;  // why, in words fit for the log
    int code = 0;         // a failure code where the caller's protocol has one, else 0
};

inline Error Fail(std::string message, int code = 0) { return Error{std::move(message), code}; }

template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(state_); }
    const std::string& message() const { return error().message; }
    int code() const { return error().code; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const { assert(failed_); return error_; }
    const std::string& message() const { return error().message; }
    int code() const { return error().code; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace sys
