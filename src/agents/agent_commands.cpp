/*
 * Enters the agent task commands into the command table. For start, stop and restart an outer
 * lambda reads the arguments and returns the task id with the work to run for it. That work keeps
 * copies of the arguments and references only to the state and runtime, so it does not depend on
 * the Invocation. Cancel returns its result directly, while execute and restart answer through a
 * responder, possibly after the handler has returned.
 */
#include "agents/agent_tasks.h"
#include "shell/dispatcher.h"
#include "shell/start_command.h"

namespace qv {

void add_agent_commands(CommandTable& table) {
    table["mcp_instance_start"] = start_command([](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto mode = call.args.text("browserMode");
        auto settings = read_browser_settings(call.args);
        return AskedStart{id, [&state = call.state, &runtime = call.runtime, id, mode, settings](
                                  StartEntry entry, const Responder& respond) {
                              respond(mcp_instance_start(state, runtime, id, mode, settings, entry->start()));
                          }};
    });
    table["mcp_instance_stop"] = stop_command([](Invocation& call) {
        auto id = call.args.text("instanceId");
        // The mark gives the stop's place among the asked starts, so a start asked after it is not
        // called off.
        return AskedStop{id, [&state = call.state, &runtime = call.runtime, id](const StopMark& mark) {
                             return mcp_instance_stop(state, runtime, id, &mark);
                         }};
    });
    table["mcp_instance_cancel"] =
        blocking_command([](Invocation& call) { return mcp_instance_cancel(call.state, call.args.text("instanceId")); });
    // Must follow the assignment above, which replaces the whole entry and its lane with it.
    table["mcp_instance_cancel"].lane = Lane::stops;
    table["mcp_instance_restart"] = start_command([](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto settings = read_browser_settings(call.args);
        return AskedStart{id, [&state = call.state, &runtime = call.runtime, id, settings](StartEntry entry,
                                                                                          const Responder& respond) {
                              // The entry itself is handed over, not just its start, because the
                              // restart keeps it through the pause before starting again.
                              mcp_instance_restart(state, runtime, id, settings, std::move(entry), respond);
                          },
                          std::string("重启失败: ") + kStartStoppedText, true};
    });
    table["mcp_instance_execute"] = Command{[](Invocation& call) {
        auto id = call.args.text("instanceId");
        auto command = call.args.text("command");
        mcp_instance_execute(call.state, call.runtime, id, command, call.respond);
    }};
}

}  // namespace qv
