#pragma once
// Pieces the agent commands share: the shared server, its turn, tab requests.
#include <chrono>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "agents/keyed_gate.h"
#include "agents/task_info.h"
#include "mcp/browser_settings.h"
#include "mcp/handle.h"
#include "shell/app_state.h"
#include "shell/result.h"

namespace qv {

// Serializes starts per task id ("task:" keys) and the first start of the
// shared server ("server:" keys); the two never block each other.
KeyedGate& start_gate();

// The shared server's sender, starting the server with `settings` when it is not running.
Result<CommandSender> ensure_shared_server(AppState& state, const BrowserSettings& settings);

// A handle that cannot be stored: its server is shut down, never left running unreachable.
void shut_down_unstored(const McpHandle& handle);

// `browser_tabs` with the given arguments.
nlohmann::json tabs_params(nlohmann::json arguments);

// Makes tab `index` the shared server's current tab. Fails unless the server
// plainly did so, rather than let a tool run on whatever tab is current.
Status select_tab(const CommandSender& shared, std::int64_t index);

}  // namespace qv

namespace qv {

// A copy of the task's record, nothing when the task is not registered.
Result<std::optional<TaskInfo>> find_task(AppState& state, const std::string& id);

// The tab of tab task `id` as recorded now. Read with the shared server's turn
// held: a stop may have closed it, or moved it, meanwhile. Fails with
// `gone_text` when `id` is no tab task any more, and when its tab is unknown.
Result<std::int64_t> recorded_tab(AppState& state, const std::string& id, const std::string& gone_text);

// The server's turn taken (when it has one) for as long as the object lives.
class HeldTurn {
public:
    static Result<HeldTurn> take(AppState& state, const std::string& key);

private:
    explicit HeldTurn(std::shared_ptr<ServerTurn> turn);
    std::shared_ptr<ServerTurn> turn_;
    std::optional<ServerTurn::Lock> held_;
};

}  // namespace qv
