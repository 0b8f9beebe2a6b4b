#include "shell/dispatcher.h"

namespace qv {

void add_shell_commands(CommandTable& table) {
    Command greet = blocking_command([](Invocation& call) {
        std::string name = call.args.text("name");
        return success("Hello, " + name + "! You've been greeted from Quorvatellix!");
    });
    greet.inline_call = true;
    table["greet"] = greet;
    table["open_url"] = pending_command();
}

}  // namespace qv
