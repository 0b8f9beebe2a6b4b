#include "console/execute_command.h"
#include "console/server_status.h"
#include "mcp/server_start.h"
#include "mcp/server_stop.h"
#include "shell/dispatcher.h"

namespace qv {

namespace {
Command start_command() {
    return blocking_command([](Invocation& call) {
        auto settings = read_browser_settings(call.args);
        return start_mcp_server(call.state, settings);
    });
}

Command stop_command() {
    return blocking_command([](Invocation& call) { return stop_mcp_server(call.state); });
}

Command restart_command() {
    return Command{[](Invocation& call) {
        auto settings = read_browser_settings(call.args);
        restart_mcp_server(call.state, call.runtime, std::move(settings),
                           [respond = call.respond](CommandResult result) { respond(std::move(result)); });
    }};
}
}  // namespace

void add_console_commands(CommandTable& table) {
    table["start_mcp_server"] = start_command();
    table["open_browser"] = start_command();
    table["stop_mcp_server"] = stop_command();
    table["close_browser"] = stop_command();
    table["restart_mcp_server"] = restart_command();
    table["restart_browser"] = restart_command();
    table["mcp_server_status"] = blocking_command([](Invocation& call) { return mcp_server_status(call.state); });
    table["execute_mcp_command"] = Command{[](Invocation& call) {
        auto command = call.args.text("command");
        execute_mcp_command(call.state, call.runtime, command, call.respond);
    }};
}

}  // namespace qv
