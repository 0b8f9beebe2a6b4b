#pragma once
// Sending one request to a server and waiting for its answer.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/handle.h"

namespace qv {

// Sends a request with a fresh reply channel; fails with the channel's text
// ("sending on a closed channel") when the server's I/O thread has ended.
Result<ReplyReceiver<McpReply>> send_request(const CommandSender& sender, std::string method, nlohmann::json params);

// The params of a `tools/call` request.
nlohmann::json tool_call_params(const std::string& name, nlohmann::json arguments);

}  // namespace qv
