#pragma once
// Routes every page call to its backend command by name.
#include <nlohmann/json.hpp>
#include <string>

#include "shell/command.h"

namespace qv {

class Dispatcher {
public:
    Dispatcher(AppState& state, Runtime& runtime, CommandTable table);

    // False when the name is not a command (nothing is answered then).
    bool invoke(const std::string& name, nlohmann::json args, Responder::Answer answer);

    // As invoke, answering "Command {} not found" for an unknown name.
    void call(const std::string& name, nlohmann::json args, Responder::Answer answer);

private:
    static void run(const Command& command, const std::string& name, nlohmann::json args, AppState& state,
                    Runtime& runtime, const Responder& respond);

    AppState& state_;
    Runtime& runtime_;
    CommandTable table_;
};

// Every command of the program; those of the consoles, which wait on
// servers, run in the runtime's server lane unless they chose the lane of
// starts or of stops.
CommandTable build_command_table();

// Each part of the backend adds its own commands.
void add_shell_commands(CommandTable& table);
void add_console_commands(CommandTable& table);
void add_library_commands(CommandTable& table);
void add_agent_commands(CommandTable& table);

}  // namespace qv
