#pragma once
// A page command that starts a server. The start is listed on the caller's
// thread the moment it is asked, before it waits for a worker, so that a stop
// or the window's close calls it off at every stage, the worker queue included.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "mcp/pending_starts.h"
#include "shell/command.h"

namespace qv {

// A start's listing, shared by its steps. A start called off while it holds
// no thread (queued for a worker, or in a restart's pause) is answered then,
// not once it would have woken.
class ListedStart {
public:
    ListedStart(PendingStarts::Entry entry, std::function<void()> answer_called_off)
        : entry_(std::move(entry)), answer_(entry_.start().token(), std::move(answer_called_off)) {}
    PendingStart& start() { return entry_.start(); }

private:
    PendingStarts::Entry entry_;
    std::stop_callback<std::function<void()>> answer_;
};
using StartEntry = std::shared_ptr<ListedStart>;

struct AskedStart {
    StartKey key;
    // Runs in the starts lane; it begins the start (PendingStart::begin) itself.
    std::function<void(StartEntry, Responder)> run;
    // The answer of a start called off (a restart's has its prefix).
    std::string called_off_text = kStartStoppedText;
};

// `ask` reads the arguments (on the caller's thread) and names the start.
Command start_command(std::function<AskedStart(Invocation&)> ask);

}  // namespace qv
