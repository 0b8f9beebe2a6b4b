#pragma once
// Diagnostic lines. Each line goes out in one write so that lines from
// different threads never interleave.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace qv {

void log_line(std::string_view text);        // standard output
void log_error_line(std::string_view text);  // standard error

// Ok("text") or Err("text"), the text quoted and escaped.
std::string debug_form(const CommandResult& result);

// Some(n) or None.
std::string debug_form(const std::optional<std::int64_t>& value);

}  // namespace qv
