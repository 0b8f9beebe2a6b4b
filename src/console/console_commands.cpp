#include "shell/dispatcher.h"

namespace qv {

void add_console_commands(CommandTable& table) {
    for (const char* name : {"start_mcp_server", "stop_mcp_server", "restart_mcp_server", "mcp_server_status",
                             "open_browser", "close_browser", "restart_browser", "execute_mcp_command"})
        table[name] = pending_command();
}

}  // namespace qv
