#pragma once
// One tool call on the main server.
#include <string>

#include "shell/app_state.h"
#include "shell/result.h"

namespace qv {

// Sends the tool-call text's tool and arguments to the main server and answers
// its result as pretty JSON, or an error text.
CommandResult execute_mcp_command(AppState& state, const std::string& command);

}  // namespace qv
