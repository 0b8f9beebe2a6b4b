#pragma once
// Sending messages to a server's I/O thread.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/handle.h"

namespace qv {

// Sends a request with a fresh reply channel; fails with the channel's text
// ("sending on a closed channel") when the server's I/O thread has ended.
Result<ReplyReceiver<McpReply>> send_request(const CommandSender& sender, std::string method, nlohmann::json params);

// Sends a notification: written without an id, never answered.
Status send_notification(const CommandSender& sender, std::string method, nlohmann::json params);

// The params of a `tools/call` request.
nlohmann::json tool_call_params(const std::string& name, nlohmann::json arguments);

// Sends Shutdown and waits up to `timeout` for the acknowledgement
// ("MCP服务器已停止", once the process tree has ended). Nothing when the time
// passed or the channel closed unanswered; the channel's text when the I/O
// thread had ended already.
Result<std::optional<std::string>> request_shutdown(const CommandSender& sender, std::chrono::milliseconds timeout);

}  // namespace qv
