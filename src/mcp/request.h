#pragma once
// Sending messages to a server's I/O thread.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/handle.h"
#include "shell/runtime.h"

namespace qv {

// Sends a request with a fresh reply channel; fails with the reason the
// server's I/O thread gave when it ended ("MCP进程已关闭", ...). `on_written`
// is told the request's id on the I/O thread once its line is written.
Result<ReplyReceiver<McpReply>> send_request(const CommandSender& sender, std::string method, nlohmann::json params,
                                             std::function<void(std::uint64_t)> on_written = nullptr);

// Runs `then` as a task of the quick lane with the reply, or with nothing
// once `timeout` has passed or the channel closed unanswered. No thread waits
// meanwhile, so any number of requests can wait at once.
void when_replied(Runtime& runtime, ReplyReceiver<McpReply> reply, std::chrono::milliseconds timeout,
                  std::function<void(std::optional<McpReply>)> then);

// Sends a notification: written without an id, never answered.
Status send_notification(const CommandSender& sender, std::string method, nlohmann::json params);

// The params of a `tools/call` request.
nlohmann::json tool_call_params(const std::string& name, nlohmann::json arguments);

// Sends Shutdown and waits up to `timeout` for the acknowledgement
// ("MCP服务器已停止", once the process tree has ended). Nothing when the time
// passed or the channel closed unanswered; the I/O thread's reason when it
// had ended already.
Result<std::optional<std::string>> request_shutdown(const CommandSender& sender, std::chrono::milliseconds timeout);

}  // namespace qv
