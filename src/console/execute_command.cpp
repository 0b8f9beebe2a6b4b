#include "console/execute_command.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "console/tool_call.h"
#include "mcp/request.h"
#include "platform/log_line.h"

namespace qv {

namespace {
// Sends the call while `mcp_server` is held; the wait happens without it, so calls overlap.
Result<ReplyReceiver<McpReply>> send_to_main_server(AppState& state, ToolCall call) {
    auto slot = state.mcp_server.lock();
    if (!slot) return Err{lock_failure_text(slot.error())};
    const auto& handle = *slot.value();
    if (!handle) return Err{"MCP服务器未启动，请先点击\"启动MCP服务器\""};
    auto sent = send_request(handle->sender, "tools/call", tool_call_params(call.name, std::move(call.arguments)));
    if (!sent) return Err{"发送命令失败: " + sent.error()};
    return sent;
}


// Runs `send` holding the turn: right here when the turn is free now (no
// other worker is woken for it), else as a task once the turn is handed over.
// Never on the thread that hands it over, which would chain every waiting
// call's send into its own.
void send_in_turn(ServerTurn& turn, Runtime& runtime, std::function<void()> send) {
    struct Handover {
        std::function<void()> send;
        std::mutex mutex;
        bool asked = false;  // the asker no longer looks for a turn given at once
        std::optional<ServerTurn::Hold> given;
    };
    auto handover = std::make_shared<Handover>();
    handover->send = std::move(send);
    turn.when_free([handover, &runtime](ServerTurn::Hold hold) {
        {
            std::lock_guard lock(handover->mutex);
            if (!handover->asked) {
                handover->given = std::move(hold);
                return;
            }
        }
        runtime.spawn([handover, hold] { handover->send(); }, nullptr, Lane::quick);
    });
    std::optional<ServerTurn::Hold> given;
    {
        std::lock_guard lock(handover->mutex);
        handover->asked = true;
        given = std::move(handover->given);
    }
    if (given) handover->send();  // the turn passes on once `given` goes, after the send
}

}  // namespace

void execute_mcp_command(AppState& state, Runtime& runtime, const std::string& command, const Responder& respond) {
    log_line("执行MCP命令: " + command);
    auto call = parse_tool_call(command);
    if (!call) return respond(failure(call.error()));
    // Sent once no start of the main server is under way (the call then
    // goes to the server it made), with no worker held while it waits.
    send_in_turn(*state.main_server_turn, runtime,
                 [&state, &runtime, call = std::move(call).value(), respond]() mutable {
                     auto reply = send_to_main_server(state, std::move(call));
                     if (!reply) return respond(failure(reply.error()));
                     answer_tool_call(runtime, std::move(reply).value(), respond);
                 });
}

}  // namespace qv
