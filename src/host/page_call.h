#pragma once
// One command call as the bridge script posts it: the JSON text {"cmd": name, "args": value}.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace qv {

struct PageCall {
    std::string name;
    nlohmann::json args;  // null when the page passed none
};

Result<PageCall> parse_page_call(std::string_view message);

}  // namespace qv
