#pragma once
// Stopping and restarting the main server.
#include <functional>

#include "mcp/browser_settings.h"
#include "shell/app_state.h"
#include "shell/result.h"
#include "shell/runtime.h"
#include "shell/start_command.h"

namespace qv {

// Calls off the main server's starts asked before the stop (`asked`: its
// place; none when it is asked now), empties `mcp_server` and shuts its
// server down, waiting up to 10 s.
CommandResult stop_mcp_server(AppState& state, const StopMark* asked = nullptr);

// The stop's outcome in diagnostic form: Ok("...") or Err("...").
std::string outcome_text(const CommandResult& outcome);

// Stops, pauses 3 s without holding a worker, starts with the settings, then
// calls `done` with "重启成功: ..." or "重启失败: ...". `entry` lists the
// restart from the moment it was asked: a stop at any point calls it off.
void restart_mcp_server(AppState& state, Runtime& runtime, BrowserSettings settings, StartEntry entry,
                        std::function<void(CommandResult)> done);

}  // namespace qv
