#pragma once
#include "shell/app_state.h"

namespace qv {

// Run when the main window is asked to close: calls off every server start
// under way and shuts down every running MCP server, all side by side,
// waiting up to 5 s in all. Never cancels the close.
void close_request_cleanup(AppState& state);

}  // namespace qv
