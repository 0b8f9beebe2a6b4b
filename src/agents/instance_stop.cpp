#include <chrono>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "mcp/request.h"
#include "mcp/server_stop.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;
using TaskMap = std::unordered_map<std::string, TaskInfo>;

bool tool_failed(const std::optional<McpReply>& reply) {
    if (!reply) return false;  // not answered in time: the server still carries the close out
    if (!reply->ok()) return true;
    const auto& result = reply->value();
    if (!result.is_object()) return false;
    auto flag = result.find("isError");  // compared, not converted: a non-boolean flag must not throw
    return flag != result.end() && *flag == true;
}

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
    if (!tool_failed(closing->wait_for(10s))) close_gap(tasks, *info.tab_index);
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
    auto task = find_task(state, id);
    if (!task) return failure(task.error());

    if (task.value() && task.value()->tab_index) {
        auto selected =
            send_request(*shared, "tools/call", tabs_params({{"action", "select"}, {"index", *task.value()->tab_index}}));
        if (!selected) return failure("发送切换标签页命令失败: " + selected.error());
        selected.value().wait_for(10s);
    }
    auto reloaded =
        send_request(*shared, "tools/call", tool_call_params("browser_evaluate", {{"function", "location.reload()"}}));
    if (!reloaded) return failure("发送刷新命令失败: " + reloaded.error());
    reloaded.value().wait_for(30s);
    return success("标签页已刷新");
}

}  // namespace

CommandResult mcp_instance_stop(AppState& state, const std::string& id) {
    auto infos = state.task_infos.lock();
    if (!infos) return failure(lock_failure_text(infos.error()));
    TaskMap& tasks = *infos.value();
    auto found = tasks.find(id);
    if (found == tasks.end()) return success("实例 " + id + " 不存在");
    TaskInfo info = std::move(found->second);
    tasks.erase(found);
    if (info.browser_mode == "new-tab") return stop_tab_task(state, tasks, id, info);
    return stop_own_server(state, info);
}

void mcp_instance_restart(AppState& state, Runtime& runtime, const std::string& id, const BrowserSettings& settings,
                          Responder respond) {
    auto task = find_task(state, id);
    if (!task) return respond(failure(task.error()));
    if (!task.value()) return respond(failure("实例 " + id + " 不存在"));
    if (task.value()->browser_mode == "new-tab") return respond(reload_tab(state, id));

    log_line("停止结果: " + outcome_text(mcp_instance_stop(state, id)));
    runtime.spawn_after(1s, [&state, id, settings, respond] {
        auto started = mcp_instance_start(state, id, "new-browser", settings);
        respond(started ? success("重启成功: " + started.value()) : failure("重启失败: " + started.error()));
    });
}

}  // namespace qv
