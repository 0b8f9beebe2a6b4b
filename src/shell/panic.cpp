/*
 * Failures are thrown as exceptions that carry their source location, and are reported as one line
 * on standard error. A handler that catches one passes it to panic_hook, which picks out the
 * location and has panic_line format it. install_panic_hook sends exceptions that nothing catches
 * down the same path before the process ends.
 */
#include "shell/panic.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv {

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

void fail_start(std::string message, std::string cause, std::source_location where) {
    throw StartFailure(std::move(message), std::move(cause), where);
}

namespace {

// Escapes only quotes and backslashes, so a\b comes out as "a\\b"; other characters pass
// unchanged.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}

}  // namespace

std::string panic_line(const std::source_location* where) {
    // The message slot is deliberately opaque: failure messages may carry user data.
    std::string location = "None";
    if (where) {
        location = "Location { file: " + quoted(where->file_name()) + ", line: " + std::to_string(where->line()) +
                   ", col: " + std::to_string(where->column()) + " }";
    }
    return "panic occurred: PanicHookInfo { payload: Any { .. }, location: " + location +
           ", can_unwind: true, force_no_backtrace: false }\n";
}

void panic_hook(const std::exception_ptr& failure) {
    std::string line;
    try {
        // Rethrowing gives access to the type behind the pointer. A StartFailure lands in the
        // Panic branch too, as it derives from Panic.
        std::rethrow_exception(failure);
    } catch (const Panic& p) {
        line = panic_line(&p.where());
    } catch (...) {
        line = panic_line(nullptr);
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void install_panic_hook() {
    std::set_terminate([] {
        // Null when terminate was called with no exception in flight; the process then ends
        // without a failure line.
        if (auto current = std::current_exception()) panic_hook(current);
        std::_Exit(kPanicExitCode);
    });
}

}  // namespace qv
