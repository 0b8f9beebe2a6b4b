/*
 * Drives the Dispatcher by command name and JSON arguments and checks the answer handed to the
 * callback. Most tests use a small table of their own, so that argument checking, fatal failures
 * and plain text answers can be seen without real commands; the others use build_command_table.
 * The fixture's call() waits for the answer, while the greet test passes its callback directly to
 * prove that the answer comes before call() returns.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shell/app_state.h"
#include "shell/runtime.h"

namespace qv {
namespace {

// A dispatcher over one probe command that takes every argument kind and
// reports what it received; `ran` counts bodies that started.
struct ProbeFixture : ::testing::Test {
    // The tests create their Dispatcher as a local, so it is destroyed before the state and
    // runtime it was given.
    AppState state;
    Runtime runtime;
    // Atomic because the probe body may run on a worker of `runtime` while the test thread reads
    // the count.
    std::atomic<int> ran{0};

    CommandTable probe_table() {
        CommandTable table;
        table["probe"] = blocking_command([this](Invocation& call) {
            auto text = call.args.text("name");
            auto optional = call.args.optional_text("note");
            auto flag = call.args.optional_boolean("flag");
            auto number = call.args.integer("windowX");
            auto maybe = call.args.optional_integer("windowWidth");
            // Counted after the five reads: a rejected argument ends the body before this line, so
            // the count covers accepted calls only.
            ++ran;
            // An optional argument without a value is written as JSON null, which lets a case look
            // for a fragment such as "note":null.
            nlohmann::json seen = {{"name", text},
                                   {"note", optional ? nlohmann::json(*optional) : nlohmann::json()},
                                   {"flag", flag ? nlohmann::json(*flag) : nlohmann::json()},
                                   {"windowX", number},
                                   {"windowWidth", maybe ? nlohmann::json(*maybe) : nlohmann::json()}};
            return success(seen.dump());
        });
        return table;
    }

    // Turns the callback into a blocking call. The promise may be captured by reference because
    // get() does not return before the answer is set; a command that never answered would block
    // the test here.
    CommandResult call(Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
        std::promise<CommandResult> answered;
        dispatcher.call(name, args, [&](CommandResult r) { answered.set_value(std::move(r)); });
        return answered.get_future().get();
    }
};

TEST_F(ProbeFixture, ArgumentKindsAreCheckedBeforeTheBodyRuns) {
    Dispatcher dispatcher(state, runtime, probe_table());
    struct Case {
        nlohmann::json args;
        bool accepted;
        const char* expect;  // part of the answer
    };
    // The smallest accepted call holds just the two required keys. The helpers below copy it and
    // change one key, so a rejection can be traced to that key.
    const nlohmann::json base = {{"name", "a"}, {"windowX", 10}};
    auto with = [&](const char* key, nlohmann::json value) {
        auto args = base;
        args[key] = std::move(value);
        return args;
    };
    auto without = [&](const char* key) {
        auto args = base;
        args.erase(key);
        return args;
    };
    // The JSON type decides, not the numeric value: 10.0 is refused although it is whole.
    // 9223372036854775807 is the largest signed 64-bit integer and passes, one more is refused.
    // Null counts as absent for the optional arguments but is an error for windowX, and an unknown
    // key is ignored.
    const Case cases[] = {
        {base, true, R"("windowX":10)"},
        {with("windowX", -1), true, R"("windowX":-1)"},
        {with("windowX", 10.5), false, "invalid args `windowX` for command `probe`"},
        {with("windowX", 10.0), false, "floating point"},
        {with("windowX", "10"), false, "string \"10\""},
        {with("windowX", 9223372036854775807LL), true, "9223372036854775807"},
        {with("windowX", 9223372036854775808ULL), false, "expected i64"},
        {with("windowX", nullptr), false, "null"},
        {without("windowX"), false, "command probe missing required key windowX"},
        {without("name"), false, "missing required key name"},
        {with("name", 5), false, "expected a string"},
        {with("note", nullptr), true, R"("note":null)"},
        {with("flag", nullptr), true, R"("flag":null)"},
        {with("flag", 1), false, "expected a boolean"},
        {with("flag", true), true, R"("flag":true)"},
        {with("windowWidth", nullptr), true, R"("windowWidth":null)"},
        {with("windowWidth", 1.5), false, "windowWidth"},
        {with("unused", "ignored"), true, R"("name":"a")"},
        {nlohmann::json::array(), false, "expected a map"},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto result = call(dispatcher, "probe", c.args);
        EXPECT_EQ(result.ok(), c.accepted);
        // The expected fragment is looked up in the value or in the error, whichever the result
        // holds.
        EXPECT_NE((result.ok() ? result.value() : result.error()).find(c.expect), std::string::npos)
            << (result.ok() ? result.value() : result.error());
        accepted += c.accepted;
    }
    // 8 of the 19 cases are accepted, so `ran` must be 8; a higher count would mean that a refused
    // call got past its argument reads.
    EXPECT_EQ(ran.load(), accepted);
}

TEST_F(ProbeFixture, UnknownAndWrongCaseNamesAreNotFound) {
    Dispatcher dispatcher(state, runtime, build_command_table());
    // Names match exactly, letter case included. The empty name gives "Command  not found" with
    // two spaces.
    for (const char* name : {"nope", "DB_LIST_SCRIPTS", "Greet", ""}) {
        auto result = call(dispatcher, name, {});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
    }
}

TEST_F(ProbeFixture, EveryCommandOfTheTableIsRouted) {
    auto table = build_command_table();
    const char* names[] = {"start_mcp_server", "stop_mcp_server", "restart_mcp_server", "mcp_server_status",
                           "open_browser", "close_browser", "restart_browser", "execute_mcp_command", "db_init",
                           "db_save_script", "db_load_script", "db_list_scripts", "db_delete_script",
                           "db_rename_script", "get_script_config", "list_browser_dirs", "delete_browser_dir",
                           "mcp_instance_start", "mcp_instance_stop", "mcp_instance_cancel", "mcp_instance_restart",
                           "mcp_instance_execute", "open_url", "greet"};
    // Equal size plus the presence of each of these distinct names means the table holds exactly
    // this set. A command added to or removed from the table needs the same change here.
    EXPECT_EQ(table.size(), std::size(names));
    for (const char* name : names) EXPECT_TRUE(table.contains(name)) << name;
}

TEST_F(ProbeFixture, GreetAnswersOnTheCallersThread) {
    Dispatcher dispatcher(state, runtime, build_command_table());
    std::optional<CommandResult> answer;
    // Nothing waits here, so the answer can only be present if the callback ran inside call().
    dispatcher.call("greet", {{"name", "小明"}}, [&](CommandResult r) { answer = std::move(r); });
    ASSERT_TRUE(answer.has_value());  // answered before call() returned
    ASSERT_TRUE(answer->ok());
    EXPECT_NE(answer->value().find("小明"), std::string::npos);
    // The braces make a JSON null, which is reported as a missing key and not as a wrong type.
    dispatcher.call("greet", {}, [&](CommandResult r) { answer = std::move(r); });
    EXPECT_EQ(answer->error(), "command greet missing required key name");
}

TEST_F(ProbeFixture, ATaskThatFailsFatallyStillAnswersItsCall) {
    CommandTable table;
    table["boom"] = blocking_command([](Invocation&) -> CommandResult { throw std::runtime_error("boom"); });
    Dispatcher dispatcher(state, runtime, std::move(table));
    // Capturing spans the whole call, so the failure line has to be written before the answer
    // arrives.
    testing::internal::CaptureStderr();
    auto result = call(dispatcher, "boom", {});
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.ok());
    // The caller gets the fixed text. The exception's own "boom" must appear neither in the answer
    // nor on standard error.
    EXPECT_EQ(result.error(), kTaskFailedText);
    EXPECT_NE(err.find("panic occurred: "), std::string::npos);
    EXPECT_EQ(err.find("boom"), std::string::npos);
}

TEST_F(ProbeFixture, JsonSuccessTextsStayTexts) {
    CommandTable table;
    // The text happens to be valid JSON, yet it must come back as the same two characters and not
    // as a parsed array. The null arguments do no harm because the body reads none.
    table["list"] = blocking_command([](Invocation&) { return success("[]"); });
    Dispatcher dispatcher(state, runtime, std::move(table));
    auto result = call(dispatcher, "list", nullptr);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "[]");
}

}  // namespace
}  // namespace qv
