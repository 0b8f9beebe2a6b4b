#include "console/tool_call.h"

#include "mcp/timeouts.h"
#include "shell/json_input.h"

namespace qv {

Result<ToolCall> parse_tool_call(const std::string& text) {
    auto parsed = parse_outside_json(text);
    if (!parsed) return Err{"JSON解析失败: " + parsed.error()};
    nlohmann::json& call = parsed.value();
    if (!call.is_object()) return Err{"缺少name字段"};
    auto name = call.find("name");
    if (name == call.end() || !name->is_string()) return Err{"缺少name字段"};
    auto arguments = call.find("arguments");
    return ToolCall{name->get<std::string>(),
                    arguments == call.end() ? nlohmann::json::object() : std::move(*arguments)};
}

CommandResult await_tool_result(ReplyReceiver<McpReply>& reply) {
    auto answer = reply.wait_for(kToolCallTimeout);
    if (!answer) return failure("命令执行超时(120秒)");
    if (!answer->ok()) return failure(answer->error());
    return success(pretty_json(answer->value()));
}

std::string pretty_json(const nlohmann::json& value) { return value.dump(2); }

}  // namespace qv
