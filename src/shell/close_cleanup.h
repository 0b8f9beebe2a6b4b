#pragma once
#include "shell/app_state.h"

namespace qv {

// Run when the main window is asked to close: calls off every server start
// under way, then shuts down every running MCP server (the main one first),
// waiting up to 5 s for each. Never cancels the close.
void close_request_cleanup(AppState& state);

}  // namespace qv
