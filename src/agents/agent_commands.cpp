#include "shell/dispatcher.h"

namespace qv {

void add_agent_commands(CommandTable& table) {
    for (const char* name : {"mcp_instance_start", "mcp_instance_stop", "mcp_instance_restart", "mcp_instance_execute"})
        table[name] = pending_command();
}

}  // namespace qv
