#include "shell/close_cleanup.h"

namespace qv {

// Filled in by the MCP work: until then there are no servers to stop.
void close_request_cleanup(AppState&) {}

}  // namespace qv
