/*
 * Measures bracket depth in one flat pass before the recursive work of handling a nested value can
 * begin, then parses and turns the library's exceptions into an Err.
 */
#include "shell/json_input.h"

namespace qv {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // In "a\"[" the backslash shields the quote, so the string goes on and the bracket
            // isn't counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                // Depth equal to the limit passes: with 512, the 513th open bracket is refused.
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth round to a huge number.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return false;
}

Result<nlohmann::json> parse_outside_json(std::string_view text) {
    if (json_nesting_exceeds(text))
        return Err{kTooDeepText};
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& failed) {
        return Err{failed.what()};
    }
}

}  // namespace qv
