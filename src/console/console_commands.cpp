/*
 * Fills the command table with the commands that start, stop, restart, query and call the main
 * server. Start, restart and stop all name kMainServerStart, which ties a stop to the start it
 * concerns. The status and tool-call commands do without that key and work on the shared state
 * themselves.
 */
#include "console/execute_command.h"
#include "console/server_status.h"
#include "mcp/server_start.h"
#include "mcp/server_stop.h"
#include "shell/dispatcher.h"
#include "shell/start_command.h"

namespace qv {

namespace {
Command main_start_command() {
    return start_command([](Invocation& call) {
        auto settings = read_browser_settings(call.args);
        // The settings are read while the invocation is at hand and copied in; the state is held
        // by reference and must outlive the start.
        return AskedStart{kMainServerStart, [&state = call.state, settings](StartEntry entry, const Responder& respond) {
                              respond(start_mcp_server(state, settings, entry->start()));
                          }};
    });
}

Command main_stop_command() {
    return stop_command([](Invocation& call) {
        return AskedStop{kMainServerStart,
                         [&state = call.state](const StopMark& mark) { return stop_mcp_server(state, &mark); }};
    });
}

Command status_command() {
    Command command = blocking_command([](Invocation& call) { return mcp_server_status(call.state); });
    command.lane = Lane::stops;
    return command;
}

Command restart_command() {
    return start_command([](Invocation& call) {
        auto settings = read_browser_settings(call.args);
        return AskedStart{kMainServerStart, [&state = call.state, &runtime = call.runtime,
                                             settings](StartEntry entry, const Responder& respond) {
                              // Unlike the plain start, which answers with what start_mcp_server
                              // returns, a restart takes the entry over and answers through the
                              // callback, so `respond` is copied into it.
                              restart_mcp_server(state, runtime, settings, std::move(entry),
                                                 [respond](CommandResult result) { respond(std::move(result)); });
                          },
                          std::string("重启失败: ") + kStartStoppedText, true};
    });
}
}  // namespace

void add_console_commands(CommandTable& table) {
    // The browser names are aliases with the same behaviour. Assigning replaces a command already
    // in the table under that name.
    table["start_mcp_server"] = main_start_command();
    table["open_browser"] = main_start_command();
    table["stop_mcp_server"] = main_stop_command();
    table["close_browser"] = main_stop_command();
    table["restart_mcp_server"] = restart_command();
    table["restart_browser"] = restart_command();
    table["mcp_server_status"] = status_command();
    // This handler gives its answer through `respond`, possibly after it has returned, when the
    // server's turn or reply comes later.
    table["execute_mcp_command"] = Command{[](Invocation& call) {
        auto command = call.args.text("command");
        execute_mcp_command(call.state, call.runtime, command, call.respond);
    }};
}

}  // namespace qv
