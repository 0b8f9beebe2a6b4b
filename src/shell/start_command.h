#pragma once
// A page command that starts a server. The start is listed on the caller's
// thread the moment it is asked, before it waits for a worker, so that a stop
// or the window's close calls it off at every stage, the worker queue included.
#include <functional>
#include <memory>

#include "mcp/pending_starts.h"
#include "shell/command.h"

namespace qv {

// The start's listing, shared by the steps of a start that waits without a thread.
using StartEntry = std::shared_ptr<PendingStarts::Entry>;

struct AskedStart {
    StartKey key;
    // Runs in the starts lane; it begins the start (PendingStart::begin) itself.
    std::function<void(StartEntry, Responder)> run;
};

// `ask` reads the arguments (on the caller's thread) and names the start.
Command start_command(std::function<AskedStart(Invocation&)> ask);

}  // namespace qv
