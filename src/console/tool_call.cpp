/*
 * Covers both ends of a tool call: page text becomes a name and arguments, and the server's reply
 * becomes the answer's text. In between, the caller sends the request and hands the receiver to
 * answer_tool_call.
 */
#include "console/tool_call.h"

#include "mcp/request.h"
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
    // A missing `arguments` becomes {}, but an explicit null stays null; the value is moved out,
    // as the parsed tree is not read again.
    return ToolCall{name->get<std::string>(),
                    arguments == call.end() ? nlohmann::json::object() : std::move(*arguments)};
}

namespace {
CommandResult tool_result(const std::optional<McpReply>& reply) {
    if (!reply) return failure("命令执行超时(120秒)");
    if (!reply->ok()) return failure(reply->error());
    // A result flagged isError still counts as a success here; the flag shows only in the JSON.
    return success(pretty_json(reply->value()));
}
}  // namespace

void answer_tool_call(Runtime& runtime, ReplyReceiver<McpReply> reply, std::function<void(CommandResult)> answer) {
    when_replied(runtime, std::move(reply), kToolCallTimeout,
                 [answer = std::move(answer)](std::optional<McpReply> outcome) { answer(tool_result(outcome)); });
}

std::string pretty_json(const nlohmann::json& value) { return value.dump(2); }

}  // namespace qv
