#include "console/execute_command.h"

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
}  // namespace

void execute_mcp_command(AppState& state, Runtime& runtime, const std::string& command, const Responder& respond) {
    log_line("执行MCP命令: " + command);
    auto call = parse_tool_call(command);
    if (!call) return respond(failure(call.error()));
    // Sent once no start of the main server is under way (the call then
    // goes to the server it made), with no worker held while it waits.
    state.main_server_turn->when_free(
        [&state, &runtime, call = std::move(call).value(), respond](ServerTurn::Hold turn) mutable {
            runtime.spawn(
                [&state, &runtime, call = std::move(call), respond, turn]() mutable {
                    auto reply = send_to_main_server(state, std::move(call));
                    if (!reply) return respond(failure(reply.error()));
                    answer_tool_call(runtime, std::move(reply).value(), respond);
                },
                nullptr, Lane::quick);
        });
}

}  // namespace qv
