#pragma once
// Reads and writes on pipes that retry interrupted calls.
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace qv {

// The operating system's text for an error number.
std::string os_error_text(int error_number);

// Writes every byte. A reader that has gone away gives an error (never a
// SIGPIPE that would end the program).
Status write_all(int fd, std::string_view data);

// The same on a non-blocking `fd`, but a wait for room in it ends as soon as
// `interrupt` is readable: false then, with part of the data perhaps written.
Result<bool> write_all_unless(int fd, std::string_view data, int interrupt);

// Writes to `fd` fail with EAGAIN rather than wait for room.
Status set_nonblocking(int fd);

// Reads what is there (at most `size` bytes); 0 at the end of the stream.
Result<std::size_t> read_some(int fd, char* buffer, std::size_t size);

}  // namespace qv
