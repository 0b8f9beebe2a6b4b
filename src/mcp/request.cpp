/*
 * Wraps messages in commands for a server's I/O thread and gives callers ways to get the answer.
 * send_request() returns the receiving end of a new channel, which a caller can block on or pass
 * to when_replied(). request_shutdown() does its own waiting, and a notification carries no reply
 * sender.
 */
#include "mcp/request.h"

namespace qv {

Result<ReplyReceiver<McpReply>> send_request(const CommandSender& sender, std::string method, nlohmann::json params,
                                             std::function<void(std::uint64_t)> on_written) {
    auto [reply, receiver] = make_reply_channel<McpReply>();
    auto sent = sender.send(Request{std::move(method), std::move(params), std::move(reply), std::move(on_written)});
    if (!sent) return Err{sent.error()};
    // A structured binding is not moved implicitly on return, and the receiver cannot be copied.
    return std::move(receiver);
}

void when_replied(Runtime& runtime, ReplyReceiver<McpReply> reply, std::chrono::milliseconds timeout,
                  std::function<void(std::optional<McpReply>)> then) {
    // The reply comes on the server's I/O thread, the time-out on the timer's: both only hand it on.
    auto give_up = std::move(reply).on_settled([&runtime, then = std::move(then)](std::optional<McpReply> outcome) mutable {
        runtime.spawn([then = std::move(then), outcome = std::move(outcome)]() mutable { then(std::move(outcome)); },
                      nullptr, Lane::quick);
    });
    // Empty when the outcome was known already, and then no timer is needed. A timer that fires
    // after the reply finds nothing left to settle, so `then` is spawned once.
    if (give_up) runtime.spawn_after(timeout, std::move(give_up), nullptr, Lane::quick);
}

Status send_notification(const CommandSender& sender, std::string method, nlohmann::json params) {
    return sender.send(Request{std::move(method), std::move(params), std::nullopt, nullptr});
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
