#include "shell/close_cleanup.h"

#include <vector>

#include "mcp/timeouts.h"
#include "platform/log_line.h"

namespace qv {

namespace {
// Copies of every server's sender, the main server's first. Broken locks are read all the same.
std::vector<CommandSender> running_servers(AppState& state) {
    std::vector<CommandSender> senders;
    {
        auto main = state.mcp_server.lock_anyway();
        if (*main) senders.push_back((*main)->sender);
    }
    auto instances = state.instances.lock_anyway();
    for (const auto& [key, handle] : *instances) senders.push_back(handle.sender);
    return senders;
}
}  // namespace

void close_request_cleanup(AppState& state) {
    log_line("窗口关闭，清理所有MCP进程...");
    // Starts are called off, wherever they are, before the running servers
    // are read: none spawns or stores a server while the close runs. Every
    // server is then told at once and all are waited for together.
    state.pending_starts.call_off_all(kCloseShutdownTimeout, [&state] { return running_servers(state); });
    state.pending_starts.set_closing(false);
}

}  // namespace qv
