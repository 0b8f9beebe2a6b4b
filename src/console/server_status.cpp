/*
 * Reads the server slot under its lock: an empty slot and a closed sender both count as stopped.
 */
#include "console/server_status.h"

namespace qv {

CommandResult mcp_server_status(AppState& state) {
    auto slot = state.mcp_server.lock();
    if (!slot) return failure(lock_failure_text(slot.error()));
    const auto& handle = *slot.value();
    return success(handle && !handle->sender.closed() ? "running" : "stopped");
}

}  // namespace qv
