#pragma once
// Pieces the agent commands share: the shared server, its turn, tab requests.
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "agents/keyed_gate.h"
#include "agents/task_info.h"
#include "mcp/browser_settings.h"
#include "mcp/handle.h"
#include "mcp/reply_channel.h"
#include "mcp/worker_command.h"
#include "shell/app_state.h"
#include "shell/result.h"
#include "shell/runtime.h"

namespace qv {

// Serializes starts per task id ("task:" keys) and the first start of the
// shared server ("server:" keys); the two never block each other. A task's
// restart holds its "restart:" key from its start to its end.
KeyedGate& start_gate();

// The shared server's sender, starting the server with `settings` when it
// is not running. The start is the tab task's `pending`: calling the task's
// start off calls the shared server's start off with it.
Result<CommandSender> ensure_shared_server(AppState& state, const BrowserSettings& settings, PendingStart& pending);

// A handle that cannot be stored: its server is shut down, never left running unreachable.
void shut_down_unstored(const McpHandle& handle);

// `browser_tabs` with the given arguments.
nlohmann::json tabs_params(nlohmann::json arguments);

inline constexpr std::chrono::seconds kTabSelectTimeout{10};
inline constexpr std::chrono::seconds kTabCloseTimeout{10};

// Makes tab `index` the shared server's current tab. Fails unless the server
// plainly did so, rather than let a tool run on whatever tab is current.
Status select_tab(const CommandSender& shared, std::int64_t index);

// The two halves of select_tab, for a caller that does not wait: sending the
// request, and what its reply (nothing after kTabSelectTimeout) means.
Result<ReplyReceiver<McpReply>> send_tab_select(const CommandSender& shared, std::int64_t index);
Status tab_selected(const std::optional<McpReply>& reply);

}  // namespace qv

namespace qv {

// What a call of a task that is not registered, or that was stopped before the call went out, is told.
std::string unregistered_text(const std::string& id);

// A copy of the task's record, nothing when the task is not registered.
Result<std::optional<TaskInfo>> find_task(AppState& state, const std::string& id);

// The tab of tab task `id` as recorded now. Read with the shared server's turn
// held: a stop may have closed it, or moved it, meanwhile. Fails with
// `gone_text` when `id` is no tab task any more, and when its tab is unknown.
Result<std::int64_t> recorded_tab(AppState& state, const std::string& id, const std::string& gone_text);

// The server's turn taken (when it has one) for as long as a copy lives.
class HeldTurn {
public:
    // Blocks until the turn is free; fails with kStartStoppedText when `stop` is requested first.
    static Result<HeldTurn> take(AppState& state, const std::string& key, std::stop_token stop = {},
                                 TurnPlace place = TurnPlace::last);

    // Calls `next` as a task of the quick lane once the turn is free, with no
    // thread waiting meanwhile; right here when the server has no turn. The
    // quick lane, because blocking takers in the starts lane may be waiting
    // for this very turn.
    // True when the turn was free and `next` is under way at once; `place`
    // puts it ahead of those waiting.
    static Result<bool> take_then(AppState& state, Runtime& runtime, const std::string& key,
                                  std::function<void(HeldTurn)> next, TurnPlace place = TurnPlace::last);

private:
    explicit HeldTurn(std::optional<ServerTurn::Hold> hold) : hold_(std::move(hold)) {}
    std::optional<ServerTurn::Hold> hold_;
};

// A stopped task's tab, listed in `AppState::closing_tabs` until it is closed.
using ClosingTab = std::list<std::int64_t>::iterator;

// Closes tab `index` of the shared server with `turn` held, which it keeps
// until the server answers, holding no thread meanwhile; then keeps the
// recorded tabs right and calls `done`.
void close_tab(AppState& state, Runtime& runtime, const CommandSender& shared, std::int64_t index, HeldTurn turn,
               std::function<void()> done = nullptr);

// Closes a stopped task's tab as the next holder of the shared server's
// turn, ahead of the calls waiting for it. True when the turn was free and
// the close began at once; `done` runs once the tab is closed or cannot be.
Result<bool> close_stopped_tab(AppState& state, Runtime& runtime, ClosingTab tab, std::function<void()> done);

}  // namespace qv
