#include "host/page_call.h"

#include "shell/json_input.h"

namespace qv {

Result<PageCall> parse_page_call(std::string_view message) {
    if (json_nesting_exceeds(message)) return Err{std::string("JSON解析失败: ") + kTooDeepText};
    auto call = nlohmann::json::parse(message, nullptr, false);
    if (call.is_discarded() || !call.is_object()) return Err{"invalid command call"};
    auto name = call.find("cmd");
    if (name == call.end() || !name->is_string()) return Err{"invalid command call: the command name must be a string"};
    auto args = call.find("args");
    return PageCall{name->get<std::string>(), args == call.end() ? nlohmann::json() : *args};
}

}  // namespace qv
