#pragma once
// One tool call on the main server.
#include <string>

#include "shell/app_state.h"
#include "shell/command.h"

namespace qv {

// Sends the tool-call text's tool and arguments to the main server and answers
// its result as pretty JSON, or an error text, once the reply is there.
void execute_mcp_command(AppState& state, Runtime& runtime, const std::string& command, const Responder& respond);

}  // namespace qv
