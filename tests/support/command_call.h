#pragma once
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/dispatcher.h"

namespace qv::test {

// Asks a command the way a page does: it reaches the dispatcher now, and its
// answer comes later.
std::shared_future<CommandResult> ask_command(Dispatcher& dispatcher, const std::string& name,
                                              const nlohmann::json& args = nlohmann::json::object());

// The answer, or a failure of the test (and the answer "test: no answer in
// time") when it takes longer than `bound`.
CommandResult answer_within(const std::shared_future<CommandResult>& answer, std::chrono::milliseconds bound);

// Calls a command through the dispatcher and waits for its answer, longer than
// any time-out of the program's own (150 s). A command that never answers
// fails the test and gives the failure "test: no answer from <name>", so a
// hang can neither stop the suite nor throw out of a fixture's destructor.
CommandResult call_command(Dispatcher& dispatcher, const std::string& name,
                           const nlohmann::json& args = nlohmann::json::object());

}  // namespace qv::test
