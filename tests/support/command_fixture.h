#pragma once
// A test's own application state and dispatcher with the program's whole
// command table, and short ways to call the commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "support/command_call.h"
#include "support/waiting.h"

namespace qv::test {

struct CommandFixture : ::testing::Test {
    explicit CommandFixture(std::optional<SqliteConnection> db = std::nullopt) : state(std::move(db)) {}
    // What a task still holds of `state` (a start's listing, say) goes with
    // the task, after it answered: the state outlives it.
    ~CommandFixture() override { (void)eventually([this] { return runtime.quiet(); }, std::chrono::seconds(30)); }

    AppState state;
    Runtime runtime;
    Dispatcher dispatcher{state, runtime, build_command_table()};

    CommandResult call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return call_command(dispatcher, name, args);
    }

    // The answer's text; the test fails unless the command succeeded.
    std::string ok_text(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        EXPECT_TRUE(result.ok()) << name << ": " << result.error();
        return result.ok() ? result.value() : result.error();
    }

    // The answer's text; the test fails unless the command failed.
    std::string error_text(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        EXPECT_FALSE(result.ok()) << name << ": " << result.value();
        return result.ok() ? result.value() : result.error();
    }
};

}  // namespace qv::test
