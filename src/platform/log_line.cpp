#include "platform/log_line.h"

#include <string>

#include "platform/pipe_io.h"

namespace qv {

namespace {
void write_line(int fd, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    (void)write_all(fd, line);  // nowhere to report a failed diagnostic
}
}  // namespace

void log_line(std::string_view text) { write_line(1, text); }

void log_error_line(std::string_view text) { write_line(2, text); }

}  // namespace qv
