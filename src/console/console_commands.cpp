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
        return AskedStart{kMainServerStart, [&state = call.state, settings](StartEntry entry, const Responder& respond) {
                              respond(start_mcp_server(state, settings, entry->start()));
                          }};
    });
}

Command in_stops_lane(std::function<CommandResult(AppState&)> body) {
    Command command = blocking_command([body = std::move(body)](Invocation& call) { return body(call.state); });
    command.lane = Lane::stops;
    return command;
}

Command restart_command() {
    return start_command([](Invocation& call) {
        auto settings = read_browser_settings(call.args);
        return AskedStart{kMainServerStart, [&state = call.state, &runtime = call.runtime,
                                             settings](StartEntry entry, const Responder& respond) {
                              restart_mcp_server(state, runtime, settings, std::move(entry),
                                                 [respond](CommandResult result) { respond(std::move(result)); });
                          },
                          std::string("重启失败: ") + kStartStoppedText};
    });
}
}  // namespace

void add_console_commands(CommandTable& table) {
    table["start_mcp_server"] = main_start_command();
    table["open_browser"] = main_start_command();
    table["stop_mcp_server"] = in_stops_lane([](AppState& state) { return stop_mcp_server(state); });
    table["close_browser"] = in_stops_lane([](AppState& state) { return stop_mcp_server(state); });
    table["restart_mcp_server"] = restart_command();
    table["restart_browser"] = restart_command();
    table["mcp_server_status"] = in_stops_lane(mcp_server_status);
    table["execute_mcp_command"] = Command{[](Invocation& call) {
        auto command = call.args.text("command");
        execute_mcp_command(call.state, call.runtime, command, call.respond);
    }};
}

}  // namespace qv
