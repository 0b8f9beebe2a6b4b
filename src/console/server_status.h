#pragma once
#include "shell/app_state.h"
#include "shell/result.h"

namespace qv {

// "running" while the main server's I/O thread lives, else "stopped".
CommandResult mcp_server_status(AppState& state);

}  // namespace qv
