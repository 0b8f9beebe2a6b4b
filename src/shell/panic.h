#pragma once
// Fatal failures: a step that cannot go on raises a Panic; the handler prints
// where it happened (never the message) and the main thread exits with 101.
#include <exception>
#include <source_location>
#include <string>

namespace qv {

inline constexpr int kPanicExitCode = 101;

class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::source_location& where() const { return where_; }

private:
    std::string message_;
    std::source_location where_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// A start-up step that cannot go on for a reason the user can act on (the
// script database): besides the failure line, its fixed message and the cause
// are told to the user.
class StartFailure : public Panic {
public:
    StartFailure(std::string message, std::string cause, std::source_location where)
        : Panic(message + ": " + cause, where), message_(std::move(message)), cause_(std::move(cause)) {}
    const std::string& message() const { return message_; }
    const std::string& cause() const { return cause_; }

private:
    std::string message_;
    std::string cause_;
};

[[noreturn]] void fail_start(std::string message, std::string cause,
                             std::source_location where = std::source_location::current());

// The one line written for a failure: "panic occurred: " and the record's dump.
std::string panic_line(const std::source_location* where);

// Writes the failure line for whatever is being handled (a Panic or any other exception).
void panic_hook(const std::exception_ptr& failure);

// Process-wide: failures that escape every handler end the process with 101.
void install_panic_hook();

}  // namespace qv
