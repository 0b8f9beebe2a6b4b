#pragma once
// Messages to a server's I/O thread and the answers they get back.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "mcp/reply_channel.h"
#include "shell/result.h"

namespace qv {

// The JSON `result` of a reply (null when absent), or an error text.
using McpReply = Result<nlohmann::json>;

// What a request still unanswered gets when its server's output ends.
inline constexpr const char* kProcessClosedText = "MCP进程已关闭";
// ... and when its server is shut down (stopped, restarted, or the window closes).
inline constexpr const char* kServerStoppedText = "MCP服务器已停止，命令未完成";

struct Request {
    std::string method;
    nlohmann::json params;
    // Without a reply channel the request is a notification: no id, no answer.
    std::optional<ReplySender<McpReply>> reply;
    // Told the request's id once its line is written, so that the caller can
    // call it off on the server (`notifications/cancelled` names it by id).
    std::function<void(std::uint64_t)> on_written = nullptr;
};

// What a Shutdown's sender is told once the child's process tree has ended.
inline constexpr const char* kServerStoppedAck = "MCP服务器已停止";

struct Shutdown {
    // Receives kServerStoppedAck once the child's process tree has ended.
    ReplySender<std::string> reply;
};

using WorkerCommand = std::variant<Request, Shutdown>;

}  // namespace qv
