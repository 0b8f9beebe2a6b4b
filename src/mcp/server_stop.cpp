/*
 * Ends the main server and, for a restart, schedules its successor. A stop first calls off pending
 * starts, then takes the handle out of the shared slot and asks that server to shut down. A
 * restart runs the same stop under its own mark and leaves the launch to a delayed task, so `done`
 * is called either here on an early failure or from that task.
 */
#include "mcp/server_stop.h"

#include "mcp/launch_config.h"
#include "mcp/pending_starts.h"
#include "mcp/request.h"
#include "mcp/server_start.h"
#include "mcp/timeouts.h"
#include "platform/log_line.h"
#include "platform/paths.h"

namespace qv {

CommandResult stop_mcp_server(AppState& state, const StopMark* asked) {
    // Starts are called off rather than waited for, whatever stage they are at.
    const bool called_off = state.pending_starts.call_off(kMainServerStart, kShutdownTimeout, asked);
    auto slot = state.mcp_server.lock();
    if (!slot) return failure(lock_failure_text(slot.error()));
    // The slot is emptied before the shutdown is tried, so it stays empty even when the request
    // fails or times out; a time-out still counts as success.
    auto handle = std::exchange(*slot.value(), std::nullopt);
    if (!handle) return success(called_off ? kServerStoppedAck : "MCP服务器未运行");
    auto acknowledged = request_shutdown(handle->sender, kShutdownTimeout);
    if (!acknowledged) return failure("发送关闭请求失败: " + acknowledged.error());
    if (!acknowledged.value()) return success("MCP服务器停止超时");
    return success(*acknowledged.value());
}

std::string outcome_text(const CommandResult& outcome) {
    return outcome.ok() ? "Ok(" + debug_quoted(outcome.value()) + ")" : "Err(" + debug_quoted(outcome.error()) + ")";
}

void restart_mcp_server(AppState& state, Runtime& runtime, BrowserSettings settings, StartEntry entry,
                        std::function<void(CommandResult)> done) {
    // Holds `done` by reference, so it is usable only until `done` is moved into the delayed task
    // below.
    auto failed = [&done](const std::string& text) { done(failure("重启失败: " + text)); };
    PendingStart& pending = entry->start();
    if (!pending.begin()) return failed(kStartStoppedText);
    // A start that is bound to be refused must not stop the running server first.
    if (auto profile = profile_id_of(settings, kMainProfileId); !profile) return failed(profile.error());
    log_line("停止结果: " + outcome_text(stop_mcp_server(state, entry->own_stop())));
    entry->end_own_stop();
    pending.pause();
    if (pending.called_off()) return failed(kStartStoppedText);
    runtime.spawn_after(
        std::chrono::duration_cast<std::chrono::milliseconds>(kMainRestartPause),
        [&state, settings = std::move(settings), entry, done = std::move(done)] {
            // Calls begin() again on the same start, so a stop that came during the pause ends as
            // a failed restart.
            auto started = start_mcp_server(state, settings, entry->start());
            done(started.ok() ? success("重启成功: " + started.value()) : failure("重启失败: " + started.error()));
        },
        nullptr, Lane::starts);
}

}  // namespace qv
