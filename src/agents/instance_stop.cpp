#include <chrono>
#include <future>
#include <memory>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "agents/task_calls.h"
#include "agents/tool_reply.h"
#include "mcp/launch_config.h"
#include "mcp/request.h"
#include "mcp/server_stop.h"
#include "mcp/timeouts.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// A task taken out of the tables, with its own server's handle when it had
// one, or its tab, listed to close, when it had one.
struct TakenTask {
    TaskInfo info;
    std::optional<McpHandle> server;
    std::optional<ClosingTab> tab;
};

// Both tables in one section (`task_infos`, then `instances`): a start of the
// same id that stores its server later is never touched by this stop.
Result<std::optional<TakenTask>> take_task(AppState& state, const std::string& id) {
    auto infos = state.task_infos.lock();
    if (!infos) return Err{lock_failure_text(infos.error())};
    auto found = infos.value()->find(id);
    if (found == infos.value()->end()) return std::optional<TakenTask>();
    TakenTask taken{std::move(found->second), std::nullopt, std::nullopt};
    infos.value()->erase(found);
    if (taken.info.browser_mode == "new-tab") {
        // Listed in the same section: a tab closing meanwhile renumbers it with the others.
        if (taken.info.tab_index) {
            auto closing = state.closing_tabs.lock_anyway();
            taken.tab = closing->insert(closing->end(), *taken.info.tab_index);
        }
        return std::optional<TakenTask>(std::move(taken));
    }
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    if (auto server = instances.value()->find(taken.info.mcp_key); server != instances.value()->end()) {
        taken.server = server->second;
        instances.value()->erase(server);
    }
    return std::optional<TakenTask>(std::move(taken));
}

// The task is gone from the tables already, so no call selects its tab any
// more. Its tab is closed as the next holder of the shared server's turn,
// listed before its calls are ended: the turn the call in flight held goes
// to the close, which ends what still runs on the tab. The stop waits for
// the close only when the turn is free now, never behind another task's call.
CommandResult stop_tab_task(AppState& state, Runtime& runtime, const std::string& id, const TakenTask& task) {
    const std::string stopped = "标签页任务 " + id + " 已停止";
    auto end_calls = [&] { task.info.calls->stop(unregistered_text(id), stopped); };
    if (!task.tab) {
        end_calls();
        return success(stopped);
    }
    auto closed = std::make_shared<std::promise<void>>();
    auto close_done = closed->get_future();
    auto began = close_stopped_tab(state, runtime, *task.tab, [closed] { closed->set_value(); });
    end_calls();
    if (!began) return failure(began.error());
    if (began.value()) close_done.wait_for(kTabCloseTimeout);
    return success(stopped);
}

CommandResult stop_own_server(const std::string& id, const TakenTask& task) {
    task.info.calls->stop(unregistered_text(id), kServerStoppedText);
    if (!task.server) return success("MCP实例 " + task.info.mcp_key + " 不存在");
    auto acknowledgement = request_shutdown(task.server->sender, 10s);
    if (!acknowledgement) return failure("发送关闭请求失败: " + acknowledgement.error());
    return success(acknowledgement.value().value_or("MCP实例停止超时"));
}

CommandResult reload_tab(AppState& state, const std::string& id) {
    std::optional<CommandSender> shared;
    {
        auto instances = state.instances.lock();
        if (!instances) return failure(lock_failure_text(instances.error()));
        auto found = instances.value()->find(kSharedServerKey);
        if (found == instances.value()->end()) return failure("共享MCP实例不存在");
        shared = found->second.sender;
    }
    // With the turn held, no other tab task's call can switch tabs between the select and the reload.
    auto turn = HeldTurn::take(state, kSharedServerKey);
    if (!turn) return failure(turn.error());
    auto tab = recorded_tab(state, id, "实例 " + id + " 不存在");
    if (!tab) return failure(tab.error());
    if (auto selected = select_tab(*shared, tab.value()); !selected) return failure(selected.error());
    auto reloaded =
        send_request(*shared, "tools/call", tool_call_params("browser_evaluate", {{"function", "location.reload()"}}));
    if (!reloaded) return failure("发送刷新命令失败: " + reloaded.error());
    reloaded.value().wait_for(30s);
    return success("标签页已刷新");
}

}  // namespace

CommandResult mcp_instance_stop(AppState& state, Runtime& runtime, const std::string& id, const StopMark* asked) {
    // Its starts are called off rather than waited for, whatever stage they are at.
    const bool called_off = state.pending_starts.call_off(id, kShutdownTimeout, asked);
    auto taken = take_task(state, id);
    if (!taken) return failure(taken.error());
    if (!taken.value()) return success(called_off ? kServerStoppedAck : "实例 " + id + " 不存在");
    const TakenTask& task = *taken.value();
    if (task.info.browser_mode == "new-tab") return stop_tab_task(state, runtime, id, task);
    return stop_own_server(id, task);
}

CommandResult mcp_instance_cancel(AppState& state, const std::string& id) {
    auto task = find_task(state, id);
    if (!task) return failure(task.error());
    if (!task.value()) return success("实例 " + id + " 不存在");
    const std::string cancelled = "实例 " + id + " 的命令已取消";
    task.value()->calls->cancel(cancelled);
    return success(cancelled);
}

void mcp_instance_restart(AppState& state, Runtime& runtime, const std::string& id, const BrowserSettings& settings,
                          StartEntry entry, Responder respond) {
    auto failed = [&respond](const std::string& text) { respond(failure("重启失败: " + text)); };
    PendingStart& pending = entry->start();
    if (!pending.begin()) return failed(kStartStoppedText);
    // A second restart asked meanwhile would find the task stopped for the
    // first one's pause, and answer so while the first brings it back.
    auto restarting = start_gate().try_enter("restart:" + id);
    if (!restarting) return respond(failure("实例 " + id + " 正在重启"));
    auto task = find_task(state, id);
    if (!task) return respond(failure(task.error()));
    if (!task.value()) return respond(failure("实例 " + id + " 不存在"));
    if (task.value()->browser_mode == "new-tab") {
        entry->end_own_stop();  // a tab is only reloaded: nothing is stopped
        return respond(reload_tab(state, id));
    }
    // A start that is bound to be refused must not stop the running server first.
    if (auto profile = profile_id_of(settings, id); !profile) return failed(profile.error());

    log_line("停止结果: " + outcome_text(mcp_instance_stop(state, runtime, id, entry->own_stop())));
    entry->end_own_stop();
    pending.pause();
    if (pending.called_off()) return failed(kStartStoppedText);
    runtime.spawn_after(
        1s,
        [&state, &runtime, id, settings, entry, respond, restarting] {
            auto started = mcp_instance_start(state, runtime, id, "new-browser", settings, entry->start());
            respond(started ? success("重启成功: " + started.value()) : failure("重启失败: " + started.error()));
        },
        nullptr, Lane::starts);
}

}  // namespace qv
