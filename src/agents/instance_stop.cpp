#include <chrono>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "agents/tool_reply.h"
#include "mcp/launch_config.h"
#include "mcp/request.h"
#include "mcp/server_stop.h"
#include "mcp/timeouts.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;
using TaskMap = std::unordered_map<std::string, TaskInfo>;

// A close not answered in time still counts as done: the server carries it out all the same.
bool tab_closed(const std::optional<McpReply>& reply) { return !reply || !tool_failure(*reply); }

// Closing a tab moves every later tab one place down: keep the other tab tasks on their own tabs.
void close_gap(TaskMap& tasks, std::int64_t closed) {
    for (auto& [id, info] : tasks)
        if (info.browser_mode == "new-tab" && info.tab_index && *info.tab_index > closed) --*info.tab_index;
}

CommandResult stop_tab_task(AppState& state, TaskMap& tasks, const std::string& id, const TaskInfo& info) {
    const std::string stopped = "标签页任务 " + id + " 已停止";
    std::optional<ReplyReceiver<McpReply>> closing;
    {
        auto instances = state.instances.lock();
        if (!instances) return failure(lock_failure_text(instances.error()));
        auto shared = instances.value()->find(info.mcp_key);
        if (shared == instances.value()->end() || !info.tab_index) return success(stopped);
        auto sent = send_request(shared->second.sender, "tools/call",
                                 tabs_params({{"action", "close"}, {"index", *info.tab_index}}));
        if (!sent) return failure("发送关闭标签页命令失败: " + sent.error());
        closing.emplace(std::move(sent).value());
    }
    if (tab_closed(closing->wait_for(10s))) close_gap(tasks, *info.tab_index);
    return success(stopped);
}

CommandResult stop_own_server(AppState& state, const TaskInfo& info) {
    auto instances = state.instances.lock();
    if (!instances) return failure(lock_failure_text(instances.error()));
    auto found = instances.value()->find(info.mcp_key);
    if (found == instances.value()->end()) return success("MCP实例 " + info.mcp_key + " 不存在");
    McpHandle handle = found->second;
    instances.value()->erase(found);

    auto acknowledgement = request_shutdown(handle.sender, 10s);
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

// Forgets the task, then closes its tab or stops its server. Nothing when the
// task is no longer kept under `key`: it was stopped and started again in the
// other kind meanwhile.
std::optional<CommandResult> stop_task(AppState& state, const std::string& id, const std::string& key) {
    auto infos = state.task_infos.lock();
    if (!infos) return failure(lock_failure_text(infos.error()));
    TaskMap& tasks = *infos.value();
    auto found = tasks.find(id);
    if (found == tasks.end()) return success("实例 " + id + " 不存在");
    if (found->second.mcp_key != key) return std::nullopt;
    TaskInfo info = std::move(found->second);
    tasks.erase(found);
    if (info.browser_mode == "new-tab") return stop_tab_task(state, tasks, id, info);
    return stop_own_server(state, info);
}

}  // namespace

CommandResult mcp_instance_stop(AppState& state, const std::string& id) {
    // A start of the task's own server is called off rather than waited for.
    const bool called_off = state.pending_starts.call_off(id, kShutdownTimeout);
    for (;;) {
        auto task = find_task(state, id);
        if (!task) return failure(task.error());
        if (!task.value()) return success(called_off ? kServerStoppedAck : "实例 " + id + " 不存在");
        // A tab task's tab is closed in the shared server's turn, taken before
        // the table: no other tab task's call runs between its select and its
        // tool while the tabs move.
        auto turn = HeldTurn::take(state, task.value()->mcp_key);
        if (!turn) return failure(turn.error());
        if (auto stopped = stop_task(state, id, task.value()->mcp_key)) return *stopped;
    }
}

void mcp_instance_restart(AppState& state, Runtime& runtime, const std::string& id, const BrowserSettings& settings,
                          Responder respond) {
    auto task = find_task(state, id);
    if (!task) return respond(failure(task.error()));
    if (!task.value()) return respond(failure("实例 " + id + " 不存在"));
    if (task.value()->browser_mode == "new-tab") return respond(reload_tab(state, id));
    // A start that is bound to be refused must not stop the running server first.
    if (auto profile = profile_id_of(settings, id); !profile) return respond(failure("重启失败: " + profile.error()));

    log_line("停止结果: " + outcome_text(mcp_instance_stop(state, id)));
    runtime.spawn_after(1s, [&state, id, settings, respond] {
        auto started = mcp_instance_start(state, id, "new-browser", settings);
        respond(started ? success("重启成功: " + started.value()) : failure("重启失败: " + started.error()));
    });
}

}  // namespace qv
