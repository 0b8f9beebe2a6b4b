#pragma once
// Starting a Playwright MCP server and its initialize handshake.
#include <string>

#include "mcp/browser_settings.h"
#include "mcp/handle.h"
#include "mcp/pending_starts.h"
#include "shell/app_state.h"
#include "shell/result.h"

namespace qv {

// A keyed server for the multi-agent console: the handle once the handshake
// has completed, or the start's error text (no process is left behind then).
// `pending` is the caller's entry for the start: once it has stored the
// handle, the caller completes it (kStartStoppedText when that fails).
Result<McpHandle> start_mcp_process(const std::string& key, const BrowserSettings& settings, PendingStart& pending);

// The main server, kept in `mcp_server`; `pending` is the start's listing.
// A stop or the window's close calls it off; it then fails with kStartStoppedText.
CommandResult start_mcp_server(AppState& state, const BrowserSettings& settings, PendingStart& pending);

}  // namespace qv
