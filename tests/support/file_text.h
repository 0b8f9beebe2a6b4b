#pragma once
// Whole-file reads and writes for tests and their helper programs. Reads never
// throw: a file that vanishes or a process that ends while its /proc entry is
// read gives what could be read, never an exception that ends the test program.
#include <filesystem>
#include <string>

namespace qv::test {

// Everything up to the end of `fd` (or up to a read error).
std::string read_to_end(int fd);

// The file's bytes; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& file);

// Creates or replaces the file (and makes its folder) holding `content`, with
// `mode` as its permissions. The content goes to a file beside it that is then
// renamed over it: a reader sees the old content or the new, never a mix.
// Throws when the file cannot be written.
void write_file(const std::filesystem::path& file, const std::string& content,
                std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace qv::test
