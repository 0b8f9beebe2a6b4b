#include "agents/agent_tasks.h"
#include "shell/dispatcher.h"

namespace qv {

void add_agent_commands(CommandTable& table) {
    table["mcp_instance_start"] = blocking_command([](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto mode = call.args.text("browserMode");
        auto settings = read_browser_settings(call.args);
        return mcp_instance_start(call.state, id, mode, settings);
    });
    table["mcp_instance_stop"] = blocking_command([](Invocation& call) {
        return mcp_instance_stop(call.state, call.args.text("instanceId"));
    });
    table["mcp_instance_restart"] = Command{[](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto settings = read_browser_settings(call.args);
        mcp_instance_restart(call.state, call.runtime, id, settings, call.respond);
    }};
    table["mcp_instance_execute"] = Command{[](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto command = call.args.text("command");
        mcp_instance_execute(call.state, call.runtime, id, command, call.respond);
    }};
}

}  // namespace qv
