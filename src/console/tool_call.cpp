#include "console/tool_call.h"

#include "mcp/timeouts.h"

namespace qv {

Result<ToolCall> parse_tool_call(const std::string& text) {
    nlohmann::json call;
    try {
        call = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& failed) {
        return Err{std::string("JSON解析失败: ") + failed.what()};
    }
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
