#pragma once

#include <string>
#include <utility>
#include <variant>

namespace nookery {

// Why an operation failed. `message` is the sentence meant for people. Without a `domain`, `code` is the errno
// value when a system call failed (0 otherwise), and the message carries the system's text for it: the form of the
// real Linux services. A domain gives `code` its meaning where a service has one of its own: a D-Bus error name,
// a settings tool, or, on the simulated Mac, the Mac's error domains ("NSCocoaErrorDomain"). `details` are what
// only a developer needs (a path, a URL; may be empty).
struct Error {
    Error() = default;
    Error(int code, std::string message, std::string domain = {}, std::string details = {})
        : code(code), message(std::move(message)), domain(std::move(domain)), details(std::move(details)) {}

    int code = 0;
    std::string message;
    std::string domain;
    std::string details;

    // The way the platform prints such an error: domain, code, sentence and details; without a domain, the
    // sentence (which names the system's error) and the details.
    std::string fullDescription() const {
        if (domain.empty()) return details.empty() ? message : message + " (" + details + ")";
        std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
        if (!details.empty()) text += " UserInfo={" + details + "}";
        return text;
    }
};

// A value or the reason there is none. Failures of file and format operations and of host services are
// reported through it and never thrown.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok(); asking a failure for its value is a programming error (std::bad_variant_access).
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only when !ok().
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}
    static Result success() { return Result(); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace nookery
