#pragma once
// Agent tasks of the multi-agent console: each on a server of its own or on a
// tab of the one shared server.
#include <string>

#include "mcp/browser_settings.h"
#include "shell/app_state.h"
#include "shell/command.h"
#include "shell/runtime.h"
#include "shell/start_command.h"
#include "shell/result.h"

namespace qv {

// `pending` lists the start under the task id from the moment it was asked.
CommandResult mcp_instance_start(AppState& state, Runtime& runtime, const std::string& id,
                                 const std::string& browser_mode, const BrowserSettings& settings,
                                 PendingStart& pending);

// Calls off the task's starts asked before the stop (`asked`: its place; none
// when it is asked now) and stops the task.
CommandResult mcp_instance_stop(AppState& state, Runtime& runtime, const std::string& id,
                                const StopMark* asked = nullptr);

// Answers the task's calls not answered yet as cancelled, at once: those
// waiting for the server's turn are never sent, the one on the server is
// called off there and its turn passes on. The task stays.
CommandResult mcp_instance_cancel(AppState& state, const std::string& id);

// Answers through `respond` once the server's reply is there.
void mcp_instance_execute(AppState& state, Runtime& runtime, const std::string& id, const std::string& command,
                          const Responder& respond);

// A tab task's tab is reloaded; a task with its own server is stopped and,
// after a pause that holds no worker, started again. `entry` lists the
// restart under the task id from the moment it was asked.
void mcp_instance_restart(AppState& state, Runtime& runtime, const std::string& id, const BrowserSettings& settings,
                          StartEntry entry, Responder respond);

}  // namespace qv
