#pragma once
// The tool-call text the pages send, and the answer a tool call gives back.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/reply_channel.h"
#include "mcp/worker_command.h"
#include "shell/result.h"
#include "shell/runtime.h"

namespace qv {

struct ToolCall {
    std::string name;
    nlohmann::json arguments;  // an empty object when the text has none; any JSON value otherwise
};

// Fails with "JSON解析失败: " and the parser's message, or "缺少name字段".
Result<ToolCall> parse_tool_call(const std::string& text);

// Gives `answer` the call's outcome once its reply is there, holding no
// thread meanwhile: the result as pretty JSON text, the reply's error text,
// or "命令执行超时(120秒)" when 120 s pass first or the channel closes.
void answer_tool_call(Runtime& runtime, ReplyReceiver<McpReply> reply, std::function<void(CommandResult)> answer);

// Two-space indented JSON, keys in ascending order, other characters unescaped.
std::string pretty_json(const nlohmann::json& value);

}  // namespace qv
