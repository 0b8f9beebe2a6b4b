/*
 * Turns the dispatcher's callback answers into plain return values, so that a test can send a
 * command by name and check its text in one expression. The text helpers go through the blocking
 * call and add the expectation of success or failure. The fixture's state, runtime and dispatcher
 * last for one test, so what a command leaves behind is seen by the next command of the same test.
 */
#pragma once
// The console's commands through the dispatcher, against the fake server.
#include <gtest/gtest.h>

#include <future>

#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "support/fake_mcp.h"

namespace qv::test {

inline nlohmann::json browser_settings_args(const std::string& launch_args = "") {
    return {{"projectId", ""},   {"proxyServer", ""}, {"launchArgs", launch_args},  {"windowX", -1},
            {"windowY", -1},     {"windowWidth", 0},  {"windowHeight", 0},          {"userAgent", ""}};
}

struct ConsoleTest : ::testing::Test {
    FakeMcp fake;
    AppState state;
    Runtime runtime;
    // Built from state and runtime, so it has to stay declared after them; members are destroyed
    // in reverse order.
    Dispatcher dispatcher{state, runtime, build_command_table()};

    // The command's answer; a call that hangs fails the test instead of the suite.
    CommandResult call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        // Shared with the callback, because an answer that comes after the wait has given up must
        // still find a live promise.
        auto answered = std::make_shared<std::promise<CommandResult>>();
        auto future = answered->get_future();
        dispatcher.call(name, args, [answered](CommandResult r) { answered->set_value(std::move(r)); });
        // Longer than the 120 seconds named in the command timeout answer, so that answer can
        // still arrive.
        if (future.wait_for(std::chrono::seconds(150)) != std::future_status::ready)
            return failure("test: no answer from " + name);
        return future.get();
    }

    std::string ok_text(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        EXPECT_TRUE(result.ok()) << name << ": " << result.error();
        return result.ok() ? result.value() : result.error();
    }

    std::string error_text(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        EXPECT_FALSE(result.ok()) << name << ": " << result.value();
        return result.ok() ? result.value() : result.error();
    }

    pid_t last_server_pid() const { return fake.events("start").back()["pid"].get<pid_t>(); }

    ~ConsoleTest() override {
        // Leave no server of this test running.
        (void)call("stop_mcp_server");
    }
};

}  // namespace qv::test
