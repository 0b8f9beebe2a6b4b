#pragma once
// Starting a Playwright MCP server and its initialize handshake.
#include <string>

#include "mcp/browser_settings.h"
#include "mcp/handle.h"
#include "shell/app_state.h"
#include "shell/result.h"

namespace qv {

// A keyed server for the multi-agent console: the handle once the handshake
// has completed, or the start's error text (no process is left behind then).
Result<McpHandle> start_mcp_process(const std::string& key, const BrowserSettings& settings);

// The main server, kept in `mcp_server`.
CommandResult start_mcp_server(AppState& state, const BrowserSettings& settings);

}  // namespace qv
