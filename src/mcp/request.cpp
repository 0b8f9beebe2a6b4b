#include "mcp/request.h"

namespace qv {

Result<ReplyReceiver<McpReply>> send_request(const CommandSender& sender, std::string method,
                                             nlohmann::json params) {
    auto [reply, receiver] = make_reply_channel<McpReply>();
    auto sent = sender.send(Request{std::move(method), std::move(params), std::move(reply)});
    if (!sent) return Err{sent.error()};
    return std::move(receiver);
}

Status send_notification(const CommandSender& sender, std::string method, nlohmann::json params) {
    return sender.send(Request{std::move(method), std::move(params), std::nullopt});
}

nlohmann::json tool_call_params(const std::string& name, nlohmann::json arguments) {
    return {{"arguments", std::move(arguments)}, {"name", name}};
}

Result<std::optional<std::string>> request_shutdown(const CommandSender& sender, std::chrono::milliseconds timeout) {
    auto [reply, receiver] = make_reply_channel<std::string>();
    auto sent = sender.send(Shutdown{std::move(reply)});
    if (!sent) return Err{sent.error()};
    return receiver.wait_for(timeout);
}

}  // namespace qv
