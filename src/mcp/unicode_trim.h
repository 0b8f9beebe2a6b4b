#pragma once
#include <string_view>

namespace qv {

// The UTF-8 text without the Unicode white space (White_Space property:
// tabs, line breaks, spaces, no-break and ideographic spaces, ...) at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qv
