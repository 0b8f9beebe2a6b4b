#include <chrono>
#include <optional>

#include "agents/agent_tasks.h"
#include "agents/shared_server.h"
#include "agents/tab_index.h"
#include "agents/task_info.h"
#include "agents/tool_reply.h"
#include "mcp/launch_config.h"
#include "mcp/request.h"
#include "mcp/server_start.h"
#include "platform/log_line.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

CommandResult start_own_server(AppState& state, const std::string& id, const BrowserSettings& settings,
                               PendingStart& pending, ProfileClaims::Claim& claim) {
    auto handle = start_mcp_process(id, settings, pending);
    if (!handle) return failure(handle.error());

    auto infos = state.task_infos.lock();
    auto instances = infos ? state.instances.lock() : Err{infos.error()};
    if (!instances) {
        shut_down_unstored(handle.value());
        return failure(lock_failure_text(instances.error()));
    }
    // Completed with both maps locked: a stop that comes later finds the task.
    if (!pending.complete()) return failure(kStartStoppedText);
    auto& servers = *instances.value();
    if (auto earlier = servers.find(id); earlier != servers.end()) shut_down_unstored(earlier->second);
    servers.insert_or_assign(id, handle.value());
    claim.hand_to(handle.value().sender);
    infos.value()->insert_or_assign(id, TaskInfo{std::nullopt, id, "new-browser"});

    std::string text = "MCP实例 " + id + " 已启动 (独立浏览器, 项目ID: " + settings.project_id + ")";
    log_line(text);
    return success(text);
}

// Whether the tab was plainly created; what came back is logged either way.
bool log_tab_creation(const std::optional<McpReply>& reply) {
    if (!reply) {
        log_line("新标签页创建超时");
        return false;
    }
    if (!reply->ok()) {
        log_line("新标签页创建错误: " + reply->error());
        return false;
    }
    log_line("新标签页创建结果: " + reply->value().dump());
    return !tool_failure(*reply);
}

std::optional<std::int64_t> read_tab_index(const std::optional<McpReply>& reply) {
    if (!reply || !reply->ok()) return std::nullopt;
    log_line("标签页列表结果: " + reply->value().dump());
    auto text = first_content_text(reply->value());
    if (!text) return std::nullopt;
    log_line("标签页列表原始文本: " + *text);
    return find_tab_index(*text);
}

constexpr auto kTabOpenTimeout = 30s;

// A tab made for a start called off: found, once listed, as the current tab
// (the turn is still held) and closed. Nothing waits on a thread meanwhile.
void close_listed_tab(AppState& state, Runtime& runtime, const CommandSender& shared, ReplyReceiver<McpReply> listed,
                      HeldTurn turn) {
    when_replied(runtime, std::move(listed), kTabOpenTimeout,
                 [&state, &runtime, shared, turn](std::optional<McpReply> reply) {
                     if (auto index = read_tab_index(reply)) close_tab(state, runtime, shared, *index, turn);
                 });
}

void close_created_tab(AppState& state, Runtime& runtime, const CommandSender& shared,
                       ReplyReceiver<McpReply> created, HeldTurn turn) {
    when_replied(runtime, std::move(created), kTabOpenTimeout,
                 [&state, &runtime, shared, turn](std::optional<McpReply> reply) {
                     if (!log_tab_creation(reply)) return;
                     auto listed = send_request(shared, "tools/call", tabs_params({{"action", "list"}}));
                     if (listed) close_listed_tab(state, runtime, shared, std::move(listed).value(), turn);
                 });
}

// Opens a tab for the task and finds its position: the current tab right
// after the new one was made. A tab not plainly made has no known position
// (the current tab would be another task's). Called off meanwhile, the start
// stops waiting at once and the tab, once made, is closed in the same turn.
Result<std::optional<std::int64_t>> open_tab(AppState& state, Runtime& runtime, const CommandSender& shared,
                                             const HeldTurn& turn, std::stop_token stop) {
    auto created = send_request(shared, "tools/call", tabs_params({{"action", "new"}, {"url", "about:blank"}}));
    if (!created) return Err{"发送创建标签页命令失败: " + created.error()};
    auto creation = created.value().wait_for(kTabOpenTimeout, stop);
    if (!creation && stop.stop_requested()) {
        close_created_tab(state, runtime, shared, std::move(created).value(), turn);
        return Err{kStartStoppedText};
    }
    if (!log_tab_creation(creation)) return std::optional<std::int64_t>();

    auto listed = send_request(shared, "tools/call", tabs_params({{"action", "list"}}));
    if (!listed) return Err{"发送列表标签页命令失败: " + listed.error()};
    auto listing = listed.value().wait_for(kTabOpenTimeout, stop);
    if (!listing && stop.stop_requested()) {
        close_listed_tab(state, runtime, shared, std::move(listed).value(), turn);
        return Err{kStartStoppedText};
    }
    return read_tab_index(listing);
}

CommandResult start_tab_task(AppState& state, Runtime& runtime, const std::string& id,
                             const BrowserSettings& settings, PendingStart& pending) {
    auto shared = ensure_shared_server(state, settings, pending);
    if (!shared) return failure(shared.error());
    // The shared server's turn is held until the task is recorded: no other tab
    // task's call selects another tab in between, and no stop moves the tabs
    // before this task's index is in the table it keeps right.
    auto turn = HeldTurn::take(state, kSharedServerKey, pending.token());
    if (!turn) return failure(turn.error());
    if (pending.called_off()) return failure(kStartStoppedText);  // no tab made yet
    auto tab_index = open_tab(state, runtime, shared.value(), turn.value(), pending.token());
    if (!tab_index) return failure(tab_index.error());

    {
        auto infos = state.task_infos.lock();
        if (!infos) return failure(lock_failure_text(infos.error()));
        if (pending.complete()) {
            infos.value()->insert_or_assign(id, TaskInfo{tab_index.value(), kSharedServerKey, "new-tab"});
            log_line("标签页任务 " + id + " 已创建 (共享实例, tab_index: " + some_or_none(tab_index.value()) + ")");
            return success("标签页任务 " + id + " 已创建 (共享MCP实例)");
        }
    }
    // Called off while its tab was made: nothing of the task stays.
    if (tab_index.value()) close_tab(state, runtime, shared.value(), *tab_index.value(), turn.value());
    return failure(kStartStoppedText);
}

}  // namespace

CommandResult mcp_instance_start(AppState& state, Runtime& runtime, const std::string& id,
                                 const std::string& browser_mode, const BrowserSettings& settings,
                                 PendingStart& pending) {
    if (!pending.begin()) return failure(kStartStoppedText);
    if (id == kSharedServerKey) return failure("任务ID不能是__shared__: 它是共享MCP实例的保留名");
    const bool tab_task = browser_mode == "new-tab";
    // Checked before anything is made; a tab task's project id counts even when the shared server runs already.
    auto profile = profile_id_of(settings, tab_task ? kSharedServerKey : id);
    if (!profile) return failure(profile.error());
    // An own server claims its folder before the gate. (A tab task's folder is
    // claimed only when it starts the shared server.)
    std::optional<ProfileClaims::Claim> claim;
    if (!tab_task) {
        auto taken = state.profile_claims.take(profile.value(), id);
        if (!taken) return failure(taken.error());
        claim.emplace(std::move(taken).value());
    }
    auto pass = start_gate().enter("task:" + id, pending.token());
    if (!pass) return failure(kStartStoppedText);
    auto registered = find_task(state, id);
    if (!registered) return failure(registered.error());
    if (registered.value()) return success("实例 " + id + " 已存在");
    if (tab_task) return start_tab_task(state, runtime, id, settings, pending);
    return start_own_server(state, id, settings, pending, *claim);
}

}  // namespace qv
