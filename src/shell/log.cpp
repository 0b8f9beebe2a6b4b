/*
 * Sends diagnostic lines to the two standard streams through one helper and renders results as
 * text for them.
 */
#include "shell/log.h"

#include <cstdio>

#include "platform/paths.h"

namespace qv {

namespace {
void write_line(std::FILE* stream, std::string_view text) {
    std::string line(text);
    // The newline joins the text first so that a single call carries both. Flushing matters when
    // the stream is a pipe or file and would be buffered.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
}  // namespace

void log_line(std::string_view text) { write_line(stdout, text); }
void log_error_line(std::string_view text) { write_line(stderr, text); }

std::string debug_form(const CommandResult& result) {
    return result.ok() ? "Ok(" + debug_quoted(result.value()) + ")" : "Err(" + debug_quoted(result.error()) + ")";
}

std::string debug_form(const std::optional<std::int64_t>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

}  // namespace qv
