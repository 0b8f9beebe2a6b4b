/*
 * Marks a reply by its first character: `o` or `e` for success or error with the text as it is,
 * `O` or `E` with the text as a JSON string.
 */
#include "host/reply_envelope.h"

#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace qv {

std::string reply_envelope(const CommandResult& result) {
    const std::string& text = result.ok() ? result.value() : result.error();
    if (text.find('\0') == std::string::npos && is_valid_utf8(text)) return (result.ok() ? 'o' : 'e') + text;
    // JSON escapes a NUL, and `replace` puts U+FFFD for invalid UTF-8 instead of throwing.
    return (result.ok() ? 'O' : 'E') +
           nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
