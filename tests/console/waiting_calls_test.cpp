// Calls that wait on a server hold no worker: any number of them may wait
// while the script library still answers at once, and each is answered in the end.
#include <gtest/gtest.h>

#include "mcp/request.h"
#include "shell/db_schema.h"
#include "support/agent_tasks_fixture.h"
#include "support/answer_tally.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::eventually;
using test::execute_args;
using test::start_args;

constexpr int kWaitingCalls = 500;

// How long a library call may take while the calls wait: it answers within
// 100 ms, and the rest is room for a loaded machine. A call queued behind the
// waiting ones would not answer before they end (here: not until the stop).
constexpr auto kPromptAnswer = 500ms;

const json kHoldRules = {{"wait", {{{"hold", true}}}}, {"go", {{{"release", true}}, {{"default", true}}}}};

// The database file, made before the fixture's state opens it and kept until after.
struct LibraryFolder {
    test::TempFolder folder;
};

struct WaitingCallsTest : LibraryFolder, test::AgentTasksTest {
    void SetUp() override {
        auto db = SqliteConnection::open_file(folder / "data.db");
        ASSERT_TRUE(db && init_db(db.value()));
        *state.db.lock_anyway() = std::move(db).value();
        fake.set_rules(kHoldRules);
    }

    void expect_the_library_answers_promptly() {
        for (int i = 0; i < 5; ++i) {
            auto begun = std::chrono::steady_clock::now();
            EXPECT_EQ(ok_text("db_list_scripts"), "[]");
            EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptAnswer);
        }
        EXPECT_LE(runtime.worker_count(), Runtime::kQuickWorkers + Runtime::kServerWorkers);
    }
};

TEST_F(WaitingCallsTest, ToolCallsWaitingOnASilentServerHoldNoWorker) {
    ASSERT_EQ(ok_text("start_mcp_server", test::browser_settings_args()), "MCP服务器已启动并初始化完成");
    test::AnswerTally answers;
    for (int i = 0; i < kWaitingCalls; ++i)
        dispatcher.call("execute_mcp_command", {{"command", R"({"name":"wait"})"}}, answers.record());
    // initialize and its notification, then every call
    ASSERT_TRUE(eventually([&] { return fake.received(last_server_pid()).size() == kWaitingCalls + 2; }));

    expect_the_library_answers_promptly();
    EXPECT_EQ(answers.total(), 0);
    EXPECT_EQ(ok_text("stop_mcp_server"), "MCP服务器已停止");
    ASSERT_TRUE(answers.wait_for(kWaitingCalls, 10s));
    EXPECT_EQ(answers.failures(), (std::map<std::string, int>{{"MCP服务器已停止，命令未完成", kWaitingCalls}}));
}

TEST_F(WaitingCallsTest, TabCallsWaitingForTheirTurnHoldNoWorkerAndStillTakeTurns) {
    ok_text("mcp_instance_start", start_args("holder", "new-tab"));
    ok_text("mcp_instance_start", start_args("queued", "new-tab"));
    const pid_t shared = server_pid("User_Data___shared__");
    test::AnswerTally held;
    dispatcher.call("mcp_instance_execute", execute_args("holder", {{"name", "wait"}}), held.record());
    ASSERT_TRUE(eventually([&] { return tool_calls(shared).back().first == "wait"; }));
    test::AnswerTally queued;
    for (int i = 0; i < kWaitingCalls; ++i)
        dispatcher.call("mcp_instance_execute", execute_args("queued", {{"name", "echo"}}), queued.record());

    expect_the_library_answers_promptly();
    EXPECT_EQ(queued.total(), 0) << "the holder's call still has the turn";
    // Answers the held call from outside the turn.
    auto sender = state.instances.lock_anyway()->at(kSharedServerKey).sender;
    ASSERT_TRUE(send_request(sender, "tools/call", tool_call_params("go", json::object())).ok());
    ASSERT_TRUE(held.wait_for(1, 10s));
    ASSERT_TRUE(queued.wait_for(kWaitingCalls, 60s));
    EXPECT_EQ(queued.succeeded(), kWaitingCalls);

    // One at a time, each on its own tab: the queued task's select right before each of its tools.
    std::vector<std::string> selects_and_tools;
    for (const auto& [name, arguments] : tool_calls(shared))
        if (name == "browser_tabs" && arguments["action"] == "select") selects_and_tools.push_back("select " + arguments["index"].dump());
        else if (name == "echo") selects_and_tools.push_back(name);
    std::vector<std::string> expected;
    const std::string select_queued = "select " + std::to_string(*task("queued")->tab_index);
    expected.push_back("select " + std::to_string(*task("holder")->tab_index));
    for (int i = 0; i < kWaitingCalls; ++i) {
        expected.push_back(select_queued);
        expected.push_back("echo");
    }
    EXPECT_EQ(selects_and_tools, expected);
}

}  // namespace
}  // namespace qv
