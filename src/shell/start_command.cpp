/*
 * Builds commands whose place among starts and stops is fixed when they are asked, while the work
 * itself runs later on a worker. A start is listed, waits for the stops ahead of it and then
 * enters the starts lane; a stop sets its mark and goes to the stops lane. Both share the
 * application state's pending starts.
 */
#include "shell/start_command.h"

#include "shell/app_state.h"

namespace qv {

Command start_command(std::function<AskedStart(Invocation&)> ask) {
    Command command{[ask = std::move(ask)](Invocation& call) {
        auto asked = ask(call);
        PendingStarts& starts = call.state.pending_starts;
        std::optional<StopMark> own_stop;
        // Marked before the start is listed, so a restart's stop comes ahead of its own start. The
        // key is still needed for the listing and is moved only there.
        if (asked.stops_first) own_stop.emplace(starts.mark_stop(asked.key));
        auto listing = starts.enter(std::move(asked.key), own_stop ? &*own_stop : nullptr);
        auto entry = std::make_shared<ListedStart>(
            std::move(own_stop), std::move(listing),
            [respond = call.respond, text = asked.called_off_text] { respond(failure(text)); });
        starts.after_earlier_stops(
            entry->start(), [&runtime = call.runtime, entry, run = std::move(asked.run), respond = call.respond] {
                // runtime is held by reference and must outlive every waiting start; entry is
                // shared, which keeps the listing alive until run lets go of it.
                runtime.spawn([entry, run, respond] { run(entry, respond); }, nullptr, Lane::starts);
            });
    }};
    command.inline_call = true;
    return command;
}

Command stop_command(std::function<AskedStop(Invocation&)> ask) {
    Command command{[ask = std::move(ask)](Invocation& call) {
        auto asked = ask(call);
        auto mark = std::make_shared<StopMark>(call.state.pending_starts.mark_stop(std::move(asked.key)));
        call.runtime.spawn(
            [mark, run = std::move(asked.run), respond = call.respond]() mutable {
                // run gets the mark by reference and must not keep it, as the mark is released
                // right after.
                auto answer = run(*mark);
                mark.reset();  // over before it is answered: a start asked on its answer begins at once
                respond(std::move(answer));
            },
            nullptr, Lane::stops);
    }};
    command.inline_call = true;
    return command;
}

}  // namespace qv
