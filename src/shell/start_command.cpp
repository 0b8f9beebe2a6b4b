#include "shell/start_command.h"

#include "shell/app_state.h"

namespace qv {

Command start_command(std::function<AskedStart(Invocation&)> ask) {
    Command command{[ask = std::move(ask)](Invocation& call) {
        auto asked = ask(call);
        auto entry = std::make_shared<ListedStart>(
            call.state.pending_starts.enter(std::move(asked.key)),
            [respond = call.respond, text = asked.called_off_text] { respond(failure(text)); });
        call.runtime.spawn([entry, run = std::move(asked.run), respond = call.respond] { run(entry, respond); },
                           nullptr, Lane::starts);
    }};
    command.inline_call = true;
    return command;
}

}  // namespace qv
