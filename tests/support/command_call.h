#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "shell/dispatcher.h"

namespace qv::test {

// Calls a command through the dispatcher and waits (bounded) for its answer.
CommandResult call_command(Dispatcher& dispatcher, const std::string& name,
                           const nlohmann::json& args = nlohmann::json::object());

}  // namespace qv::test
