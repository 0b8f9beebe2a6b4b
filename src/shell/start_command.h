#pragma once
// Page commands that start or stop a server. A start is listed, and a stop
// marks its place, on the caller's thread the moment it is asked, before it
// waits for a worker: a stop or the window's close calls off every start
// asked before it at every stage, the worker queue included, and a start
// asked after a stop waits until that stop is over before it begins.
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "mcp/pending_starts.h"
#include "shell/command.h"

namespace qv {

using StopMark = PendingStarts::StopMark;

// A start's listing, shared by its steps. A start called off while it holds
// no thread (waiting for a stop asked before it, queued for a worker, or in a
// restart's pause) is answered then, not once it would have woken.
class ListedStart {
public:
    ListedStart(std::optional<StopMark> own_stop, PendingStarts::Entry entry, std::function<void()> answer_called_off)
        : own_stop_(std::move(own_stop)),
          entry_(std::move(entry)),
          answer_(entry_.start().token(), std::move(answer_called_off)) {}
    PendingStart& start() { return entry_.start(); }

    // A restart's own stop, whose place is just before its start: it calls
    // off only the starts asked before the restart. Nothing for other starts.
    const StopMark* own_stop() const { return own_stop_ ? &*own_stop_ : nullptr; }
    // The restart's stop is over: starts asked after the restart may begin.
    void end_own_stop() { own_stop_.reset(); }

private:
    std::optional<StopMark> own_stop_;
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
    // A restart, which stops the server before it starts it again.
    bool stops_first = false;
};

// `ask` reads the arguments (on the caller's thread) and names the start.
Command start_command(std::function<AskedStart(Invocation&)> ask);

struct AskedStop {
    StartKey key;
    // Runs in the stops lane with the stop's place; its answer is the command's.
    std::function<CommandResult(const StopMark&)> run;
};

// `ask` reads the arguments (on the caller's thread) and names the stop.
Command stop_command(std::function<AskedStop(Invocation&)> ask);

}  // namespace qv
