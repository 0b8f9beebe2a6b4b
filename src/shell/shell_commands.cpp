/*
 * Adds a greeting and a URL opener to the command table, the latter turning each outcome of the
 * platform's opener into a success or failure text.
 */
#include <iostream>

#include "platform/url_opener.h"
#include "shell/dispatcher.h"

namespace qv {

namespace {

CommandResult open_url(const std::string& url) {
    std::cout << "Opening URL: " << url << "\n" << std::flush;
    UrlOpenOutcome outcome = open_with_default_handler(url);
    switch (outcome.kind) {
        case UrlOpenOutcome::Kind::opened: return success("成功打开URL: " + url);
        case UrlOpenOutcome::Kind::not_started: return failure("Error opening URL: " + outcome.detail);
        // Leaves the switch for the return below it, which gives the function an answer on every
        // path.
        case UrlOpenOutcome::Kind::failed: break;
    }
    return failure("命令失败: " + outcome.detail);
}

}  // namespace

void add_shell_commands(CommandTable& table) {
    Command greet = blocking_command([](Invocation& call) {
        std::string name = call.args.text("name");
        return success("Hello, " + name + "! You've been greeted from Quorvatellix!");
    });
    // Set before the assignment below, which copies the command: a later change to greet would not
    // reach the table.
    greet.inline_call = true;
    table["greet"] = greet;
    table["open_url"] = blocking_command([](Invocation& call) { return open_url(call.args.text("url")); });
}

}  // namespace qv
