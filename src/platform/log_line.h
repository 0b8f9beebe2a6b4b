#pragma once
// Diagnostic lines. Each line goes out in one write, so lines printed by
// several threads at once never mix.
#include <string_view>

namespace qv {

// Writes the text and a line feed to standard output.
void log_line(std::string_view text);

// Writes the text and a line feed to standard error.
void log_error_line(std::string_view text);

}  // namespace qv
