/*
 * Looks a command up by name, wraps the page's answer in a Responder and runs the command on the
 * caller's thread or as a task in its lane. Copies of a Responder share one `Once`, so the first
 * answer wins whichever copy gives it.
 */
#include "shell/dispatcher.h"

#include <atomic>

#include "shell/runtime.h"

namespace qv {

struct Responder::Once {
    Answer answer;
    std::atomic<bool> answered{false};
    // Runs when the last copy goes. This covers a task ended by an exception other than
    // ArgumentError, which `run` doesn't catch.
    ~Once() {
        if (!answered.exchange(true) && answer) answer(failure(kTaskFailedText));
    }
};

Responder::Responder(Answer answer) : once_(std::make_shared<Once>()) { once_->answer = std::move(answer); }

void Responder::operator()(CommandResult result) const {
    // `exchange` returns the old value, so of two threads answering together just one sees false;
    // the later result is dropped.
    if (!once_->answered.exchange(true) && once_->answer) once_->answer(std::move(result));
}

Dispatcher::Dispatcher(AppState& state, Runtime& runtime, CommandTable table)
    : state_(state), runtime_(runtime), table_(std::move(table)) {}

void Dispatcher::run(const Command& command, const std::string& name, nlohmann::json args, AppState& state,
                     Runtime& runtime, const Responder& respond) {
    std::optional<Invocation> call;
    try {
        // Building the ArgReader can itself throw for arguments that aren't an object, so it sits
        // inside the try.
        call.emplace(Invocation{ArgReader(std::move(args), name), state, runtime, respond});
        command.run(*call);
    } catch (const ArgumentError& refused) {
        respond(failure(refused.what()));
    }
}

bool Dispatcher::invoke(const std::string& name, nlohmann::json args, Responder::Answer answer) {
    auto found = table_.find(name);
    if (found == table_.end()) return false;
    // A queued task keeps this reference and `this`, so the dispatcher must outlive its tasks and
    // the table must keep its entries.
    const Command& command = found->second;
    Responder respond(std::move(answer));
    if (command.inline_call) {
        run(command, name, std::move(args), state_, runtime_, respond);
        return true;
    }
    // The arguments move on into the task: a large one is never held twice while it waits for a worker.
    runtime_.spawn(
        [&command, name, args = std::move(args), respond, this]() mutable {
            run(command, name, std::move(args), state_, runtime_, respond);
        },
        nullptr, command.lane);
    return true;
}

void Dispatcher::call(const std::string& name, nlohmann::json args, Responder::Answer answer) {
    // The answer is passed as a copy because it is still needed here when the name is unknown.
    if (!invoke(name, std::move(args), answer)) answer(failure("Command " + name + " not found"));
}

CommandTable build_command_table() {
    CommandTable table;
    add_shell_commands(table);
    add_library_commands(table);
    CommandTable server_commands;
    add_console_commands(server_commands);
    add_agent_commands(server_commands);
    // Gathering these commands in their own table keeps the lane change away from the shell and
    // library ones. A name already in the main table is replaced.
    for (auto& [name, command] : server_commands) {
        if (command.lane == Lane::quick) command.lane = Lane::servers;
        table.insert_or_assign(name, std::move(command));
    }
    return table;
}

}  // namespace qv
