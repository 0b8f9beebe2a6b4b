/*
 * Starts the one MCP server that tab tasks share, takes its turn for callers, and sends it tab
 * requests. A start goes through a check for a stored server, the folder claim, the gate, a second
 * check, the launch and the store, which files the handle together with a fresh turn. Tabs are
 * then closed with that turn held, since a close shifts the indices kept in task_infos and
 * closing_tabs. Failures come back as texts in a Result or Status, except that close_tab logs a
 * failed send and still calls its callback.
 */
#include "agents/shared_server.h"

#include "agents/task_info.h"
#include "agents/tool_reply.h"
#include "mcp/launch_config.h"
#include "mcp/request.h"
#include "mcp/server_start.h"
#include "platform/log_line.h"

namespace qv {

// Built on the first call and shared by the whole process, so callers must keep unrelated starts
// apart by key.
KeyedGate& start_gate() {
    static KeyedGate gate;
    return gate;
}

void shut_down_unstored(const McpHandle& handle) {
    // Nobody waits for the acknowledgement; the I/O thread ends the tree regardless.
    (void)request_shutdown(handle.sender, std::chrono::milliseconds(0));
}

namespace {

Result<bool> shared_server_present(AppState& state) {
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    return instances.value()->contains(kSharedServerKey);
}

// Takes both locks before detaching, so a lock failure returns with the start still attached and
// nothing stored. The handle and its turn go in while both locks are held: nobody who locks the
// maps in this order sees one without the other.
Status store_shared_server(AppState& state, const McpHandle& handle, PendingStart& pending) {
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    auto locks = state.instance_locks.lock();
    if (!locks) return Err{lock_failure_text(locks.error())};
    // Stored, it serves every tab task: the task's start goes on, and calling it off spares the server.
    if (!pending.detach()) return Err{kStartStoppedText};
    instances.value()->insert_or_assign(kSharedServerKey, handle);
    locks.value()->insert_or_assign(kSharedServerKey, std::make_shared<ServerTurn>());
    log_line("共享MCP实例已启动");
    return Unit{};
}

// Claims the folder before it waits for another start of the shared server.
Status start_shared_server(AppState& state, const BrowserSettings& settings, PendingStart& pending) {
    auto profile = profile_id_of(settings, kSharedServerKey);
    if (!profile) return Err{profile.error()};
    auto claim = state.profile_claims.take(profile.value(), std::string(kSharedServerKey));
    if (!claim) return Err{claim.error()};
    auto pass = start_gate().enter(std::string("server:") + kSharedServerKey, pending.token());
    if (!pass) return Err{kStartStoppedText};
    // Looked up again inside the gate: another start may have stored the server while this one
    // waited, and a second launch would then replace its handle. Finding it there counts as
    // success.
    auto present = shared_server_present(state);
    if (!present) return Err{present.error()};
    if (present.value()) return Unit{};
    auto handle = start_mcp_process(kSharedServerKey, settings, pending);
    if (!handle) return Err{handle.error()};
    auto stored = store_shared_server(state, handle.value(), pending);
    if (!stored) shut_down_unstored(handle.value());
    else claim.value().hand_to(handle.value().sender);
    return stored;
}

// A running shared server gives the task a tab: the task's project id names no folder it uses.
Status start_shared_server_if_missing(AppState& state, const BrowserSettings& settings, PendingStart& pending) {
    auto present = shared_server_present(state);
    if (!present) return Err{present.error()};
    if (present.value()) return Unit{};
    return start_shared_server(state, settings, pending);
}

}  // namespace

Result<CommandSender> ensure_shared_server(AppState& state, const BrowserSettings& settings, PendingStart& pending) {
    if (auto started = start_shared_server_if_missing(state, settings, pending); !started) return Err{started.error()};
    // The start reports only success, and its locks are free again, so the entry is looked up
    // afresh and its absence is an error.
    auto instances = state.instances.lock();
    if (!instances) return Err{lock_failure_text(instances.error())};
    auto found = instances.value()->find(kSharedServerKey);
    if (found == instances.value()->end()) return Err{"共享MCP实例未找到"};
    return found->second.sender;
}

std::string unregistered_text(const std::string& id) { return "实例 " + id + " 未注册"; }

Result<std::optional<TaskInfo>> find_task(AppState& state, const std::string& id) {
    auto infos = state.task_infos.lock();
    if (!infos) return Err{lock_failure_text(infos.error())};
    auto found = infos.value()->find(id);
    // An unregistered task is an empty optional, not an error; errors are kept for a lock that
    // could not be taken.
    if (found == infos.value()->end()) return std::optional<TaskInfo>();
    return std::optional<TaskInfo>(found->second);
}

namespace {
// The server's turn; nothing when it has none.
Result<std::shared_ptr<ServerTurn>> find_turn(AppState& state, const std::string& key) {
    // The turn's shared pointer is copied out, so callers wait for the turn without holding the
    // map's lock, and the turn outlives its removal from the map.
    auto locks = state.instance_locks.lock();
    if (!locks) return Err{lock_failure_text(locks.error())};
    auto found = locks.value()->find(key);
    return found == locks.value()->end() ? nullptr : found->second;
}
}  // namespace

Result<HeldTurn> HeldTurn::take(AppState& state, const std::string& key, std::stop_token stop, TurnPlace place) {
    auto turn = find_turn(state, key);
    if (!turn) return Err{turn.error()};
    // No turn is not a failure: the caller goes on with an empty HeldTurn, which holds nobody else
    // back.
    if (!turn.value()) return HeldTurn(std::nullopt);
    auto hold = turn.value()->wait(std::move(stop), place);
    if (!hold) return Err{kStartStoppedText};
    return HeldTurn(std::move(hold));
}

Result<bool> HeldTurn::take_then(AppState& state, Runtime& runtime, const std::string& key,
                                 std::function<void(HeldTurn)> next, TurnPlace place) {
    auto turn = find_turn(state, key);
    if (!turn) return Err{turn.error()};
    if (!turn.value()) {
        next(HeldTurn(std::nullopt));
        return true;
    }
    // A queued step runs on the thread that lets the turn go, inside a destructor. It therefore
    // only spawns the real work, so that `next` neither delays nor fails the releasing code.
    return turn.value()->when_free(
        [&runtime, next = std::move(next)](ServerTurn::Hold hold) mutable {
            // Moved on, never copied: whoever `next` hands the turn to alone decides when it passes on.
            runtime.spawn([next = std::move(next), hold = std::move(hold)]() mutable { next(HeldTurn(std::move(hold))); },
                          nullptr, Lane::quick);
        },
        place);
}

nlohmann::json tabs_params(nlohmann::json arguments) { return tool_call_params("browser_tabs", std::move(arguments)); }

Result<ReplyReceiver<McpReply>> send_tab_select(const CommandSender& shared, std::int64_t index) {
    auto sent = send_request(shared, "tools/call", tabs_params({{"action", "select"}, {"index", index}}));
    if (!sent) return Err{"发送切换标签页命令失败: " + sent.error()};
    return sent;
}

Status tab_selected(const std::optional<McpReply>& reply) {
    // The seconds in this text repeat kTabSelectTimeout, so change the two together.
    if (!reply) return Err{"切换标签页超时(10秒)"};
    if (auto failed = tool_failure(*reply)) return Err{"切换标签页失败: " + *failed};
    return Unit{};
}

namespace {
// A close not answered in time still counts as done: the server carries it out all the same.
bool tab_closed(const std::optional<McpReply>& reply) { return !reply || !tool_failure(*reply); }

// Closing a tab moves every later tab one place down, those still to close too.
void renumber_after_close(AppState& state, std::int64_t index) {
    // Closing index 2 turns recorded places 3 and 5 into 2 and 4 and leaves 1 alone. task_infos is
    // still locked when closing_tabs is taken, so code that needs both must keep this order.
    auto tasks = state.task_infos.lock_anyway();
    for (auto& [id, info] : *tasks)
        if (info.browser_mode == "new-tab" && info.tab_index && *info.tab_index > index) --*info.tab_index;
    auto closing = state.closing_tabs.lock_anyway();
    for (auto& tab : *closing)
        if (tab > index) --tab;
}

std::optional<CommandSender> shared_sender(AppState& state) {
    auto instances = state.instances.lock_anyway();
    auto found = instances->find(kSharedServerKey);
    if (found == instances->end()) return std::nullopt;
    return found->second.sender;
}
}  // namespace

void close_tab(AppState& state, Runtime& runtime, const CommandSender& shared, std::int64_t index, HeldTurn turn,
               std::function<void()> done) {
    auto finish = [done = std::move(done)] {
        if (done) done();
    };
    auto sent = send_request(shared, "tools/call", tabs_params({{"action", "close"}, {"index", index}}));
    // The request did not go out, so the recorded places stay as they are; the turn is let go when
    // this function returns.
    if (!sent) {
        log_line("发送关闭标签页命令失败: " + sent.error());
        return finish();
    }
    // The callback owns the turn, so it cannot pass on before the renumbering, and the next holder
    // reads corrected places. `state` is held by reference and must outlive the wait for the
    // reply.
    when_replied(runtime, std::move(sent).value(), kTabCloseTimeout,
                 [&state, index, turn = std::move(turn), finish](std::optional<McpReply> reply) {
                     if (tab_closed(reply)) renumber_after_close(state, index);
                     finish();
                 });
}

Result<bool> close_stopped_tab(AppState& state, Runtime& runtime, ClosingTab tab, std::function<void()> done) {
    // Must run exactly once, since it erases by iterator and a second erase would use a dead one.
    // Unlike in close_tab, `done` is called unchecked and must not be empty.
    auto closed = [&state, tab, done = std::move(done)] {
        state.closing_tabs.lock_anyway()->erase(tab);
        done();
    };
    // Its place is read in the turn: tabs that closed before it moved it, and
    // only holders of the turn move it.
    auto taken = HeldTurn::take_then(
        state, runtime, kSharedServerKey,
        [&state, &runtime, tab, closed](HeldTurn turn) {
            auto shared = shared_sender(state);
            // With no shared server stored there is no tab left to ask about, so the entry is
            // simply dropped.
            if (!shared) return closed();
            // A tab listed at 4 when it was stopped reads 3 here if tab 2 closed in the meantime.
            // List iterators stay valid while other entries are erased, so `tab` still points at
            // its own entry.
            const std::int64_t index = *tab;
            close_tab(state, runtime, *shared, index, std::move(turn), closed);
        },
        TurnPlace::ahead);
    // An error means the turn lookup failed before the step was queued or called, so `closed` has
    // not run yet.
    if (!taken) closed();
    return taken;
}

// Blocks the calling thread until the reply or the timeout; the caller should hold the shared
// server's turn, or another task may change the current tab afterwards.
Status select_tab(const CommandSender& shared, std::int64_t index) {
    auto sent = send_tab_select(shared, index);
    if (!sent) return Err{sent.error()};
    return tab_selected(sent.value().wait_for(kTabSelectTimeout));
}

Result<std::int64_t> recorded_tab(AppState& state, const std::string& id, const std::string& gone_text) {
    auto task = find_task(state, id);
    if (!task) return Err{task.error()};
    if (!task.value() || task.value()->browser_mode != "new-tab") return Err{gone_text};
    // An unknown place is an error rather than a default, because a guessed index could run the
    // command on another task's tab.
    if (!task.value()->tab_index) return Err{"标签页任务 " + id + " 的标签页位置未知，命令未执行"};
    return *task.value()->tab_index;
}

}  // namespace qv
