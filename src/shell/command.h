#pragma once
// A backend command as the dispatcher runs it.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/args.h"
#include "shell/result.h"
#include "shell/runtime.h"

namespace qv {

struct AppState;

// Settles one page call exactly once. If every copy is dropped unanswered
// (the task failed fatally), the call is answered with kTaskFailedText so the
// page's promise never stays pending.
class Responder {
public:
    using Answer = std::function<void(CommandResult)>;
    explicit Responder(Answer answer);
    void operator()(CommandResult result) const;

private:
    struct Once;
    std::shared_ptr<Once> once_;
};

inline constexpr const char* kTaskFailedText = "命令执行失败: 后台任务异常终止";

struct Invocation {
    ArgReader args;
    AppState& state;
    Runtime& runtime;
    Responder respond;
};

struct Command {
    // Reads its arguments first (an ArgumentError then rejects the call), then
    // answers through `respond`, now or later.
    std::function<void(Invocation&)> run;
    // Runs on the caller's thread instead of as a task (`greet`, and the
    // starts and stops, which take their place in the order they were asked
    // there and then queue their work).
    bool inline_call = false;
    // The runtime's lane its task runs in.
    Lane lane = Lane::quick;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

// A command whose body answers before it returns.
template <class Body>
Command blocking_command(Body body) {
    return Command{[body](Invocation& call) { call.respond(body(call)); }};
}

}  // namespace qv
