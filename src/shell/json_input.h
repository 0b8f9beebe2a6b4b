#pragma once
// JSON that comes from outside the program (page calls, tool-call texts).
// Copying and writing JSON values recurse once per nesting level, so a value
// nested deeply enough would overflow a thread's stack: such texts are refused
// before they are parsed.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/result.h"

namespace qv {

inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr const char* kTooDeepText = "嵌套层数超过512";

// Whether arrays and objects in `text` nest deeper than `limit` (brackets
// inside strings do not count; the text need not be valid JSON).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses `text`, refusing it when it nests deeper than kMaxJsonDepth. Fails
// with the reason alone (the caller puts its own prefix before it).
Result<nlohmann::json> parse_outside_json(std::string_view text);

}  // namespace qv
