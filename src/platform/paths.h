#pragma once
// Paths of the running program and their text forms.
#include <filesystem>
#include <string>

namespace qv {

// The running executable's full path; empty when it cannot be read.
std::filesystem::path executable_path();

// The executable's folder; the empty path when unknown.
std::filesystem::path executable_dir();

// The path as UTF-8 text, bytes without a UTF-8 form replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Lossy UTF-8 for any byte string.
std::string lossy_utf8(std::string_view bytes);

// Whether the bytes are UTF-8 text throughout.
bool is_valid_utf8(std::string_view bytes);

// Quoted diagnostic form: in double quotes, backslashes and quotes escaped,
// control characters written as escapes.
std::string debug_quoted(std::string_view text);

}  // namespace qv
