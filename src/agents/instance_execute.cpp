#include <chrono>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "console/tool_call.h"
#include "mcp/request.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

struct TaskServer {
    TaskInfo info;
    CommandSender sender;
};

Result<TaskServer> find_task_server(AppState& state, const std::string& id) {
    auto task = find_task(state, id);
    if (!task) return Err{task.error()};
    if (!task.value()) return Err{"实例 " + id + " 未注册"};
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    auto found = instances.value()->find(task.value()->mcp_key);
    if (found == instances.value()->end()) return Err{"MCP实例 " + id + " 未启动"};
    return TaskServer{*task.value(), found->second.sender};
}

// The tab to select: read again once the turn is held, since a stop of another
// tab task may have moved it meanwhile.
Result<std::optional<std::int64_t>> tab_to_select(AppState& state, const std::string& id, const TaskInfo& before) {
    if (before.browser_mode != "new-tab") return std::optional<std::int64_t>();
    auto now = find_task(state, id);
    if (!now) return Err{now.error()};
    return now.value() ? now.value()->tab_index : before.tab_index;
}

}  // namespace

CommandResult mcp_instance_execute(AppState& state, const std::string& id, const std::string& command) {
    log_line("实例 " + id + " 执行MCP命令: " + command);
    auto call = parse_tool_call(command);
    if (!call) return failure(call.error());
    auto server = find_task_server(state, id);
    if (!server) return failure(server.error());

    auto turn = HeldTurn::take(state, server.value().info.mcp_key);
    if (!turn) return failure(turn.error());
    auto tab = tab_to_select(state, id, server.value().info);
    if (!tab) return failure(tab.error());
    const CommandSender& sender = server.value().sender;
    if (tab.value()) {
        auto selected = send_request(sender, "tools/call", tabs_params({{"action", "select"}, {"index", *tab.value()}}));
        if (!selected) return failure("发送切换标签页命令失败: " + selected.error());
        selected.value().wait_for(10s);
    }
    auto sent = send_request(sender, "tools/call", tool_call_params(call.value().name, call.value().arguments));
    if (!sent) return failure("发送命令失败: " + sent.error());
    return await_tool_result(sent.value());
}

}  // namespace qv
