#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// The position of the current tab in the server's tab list text: the index
// of the last line marked "(current)", else the highest index listed, else 0.
std::int64_t find_tab_index(const std::string& list_text);

// Some(n) or None, as the log lines show an optional tab index.
std::string some_or_none(const std::optional<std::int64_t>& index);

}  // namespace qv
