// One browser profile folder, one server: a start is refused while another
// server of the program (main, own-browser task, or the tab tasks' shared
// server) runs or starts on its folder, with a text that names the holder; the
// folder is free again once that server is stopped or gone, or its start failed.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::browser_settings_args;
using test::execute_args;
using test::start_args;

const std::string kFolder = "项目ID p 的浏览器目录正被";
const std::string kHeldByMain = kFolder + "单智能体控制台的MCP服务器使用，请先停止该服务器或改用其他项目ID";
const std::string kHeldByTaskA = kFolder + "任务 a 使用，请先停止该任务或改用其他项目ID";
const std::string kHeldByShared = kFolder + "标签页任务的共享MCP实例使用，它运行到程序关闭为止，请改用其他项目ID";

json main_args(const std::string& project) {
    json args = browser_settings_args();
    args["projectId"] = project;
    return args;
}

struct Start {
    const char* name;
    json args;
};
const Start kMain{"start_mcp_server", main_args("p")};
const Start kOwnA{"mcp_instance_start", start_args("a", "new-browser", "p")};
const Start kOwnB{"mcp_instance_start", start_args("b", "new-browser", "p")};
const Start kTab{"mcp_instance_start", start_args("t", "new-tab", "p")};

struct ProfileClaimsTest : test::AgentTasksTest {
    CommandResult start(const Start& s) { return call(s.name, s.args); }
    std::future<CommandResult> start_async(const Start& s) {
        return std::async(std::launch::async, [this, s] { return start(s); });
    }
    std::size_t servers_started() const { return fake.events("start").size(); }
    bool registered(const Start& s) {
        if (s.name == kMain.name) return ok_text("mcp_server_status") == "running";
        return task(s.args["instanceId"].get<std::string>()).has_value();
    }
    void stop(const Start& s) {
        if (s.name == kMain.name) ok_text("stop_mcp_server");
        else ok_text("mcp_instance_stop", {{"instanceId", s.args["instanceId"]}});
    }
};

struct Case {
    const char* what;
    Start holder;
    std::vector<Start> refused;
    std::string text;
    // Frees the folder: the holder's stop (the shared server runs until the window closes).
    std::function<void(ProfileClaimsTest&)> release;
};

TEST_F(ProfileClaimsTest, EveryStartOnAFolderThatARunningServerHoldsIsRefusedUntilItStops) {
    const Case cases[] = {
        {"main server", kMain, {kOwnB, kTab}, kHeldByMain, [](auto& t) { t.ok_text("stop_mcp_server"); }},
        {"own browser", kOwnA, {kOwnB, kMain, kTab}, kHeldByTaskA,
         [](auto& t) { t.ok_text("mcp_instance_stop", {{"instanceId", "a"}}); }},
        {"shared server", kTab, {kOwnB, kMain}, kHeldByShared, [](auto& t) { close_request_cleanup(t.state); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start(c.holder).ok());
        const auto servers = servers_started();
        for (const auto& contender : c.refused) {
            SCOPED_TRACE(contender.args.dump());
            auto answer = start(contender);
            ASSERT_FALSE(answer.ok()) << answer.value();
            EXPECT_EQ(answer.error(), c.text);
            EXPECT_FALSE(registered(contender));
        }
        EXPECT_EQ(servers_started(), servers) << "a refused start spawns no server";
        // The holder asking again is answered as before.
        EXPECT_TRUE(start(c.holder).ok());

        c.release(*this);
        for (const auto& contender : c.refused) {
            if (contender.args.value("browserMode", "") == "new-tab") continue;  // would start the shared server for good
            SCOPED_TRACE(contender.args.dump());
            EXPECT_TRUE(start(contender).ok());
            stop(contender);
        }
    }
}

TEST_F(ProfileClaimsTest, OfStartsAskedTogetherOnOneFolderOnlyOneStarts) {
    // A slow handshake: the others come while the first one still starts.
    fake.set_rules({{"initialize", {{{"sleep_ms", 400}}, {{"default", true}}}}});
    std::vector<std::future<CommandResult>> answers;
    for (const auto& s : {kMain, kOwnA, kOwnB, kTab}) answers.push_back(start_async(s));
    int started = 0;
    for (auto& answer : answers) {
        auto outcome = answer.get();
        if (outcome.ok()) ++started;
        else EXPECT_TRUE(outcome.error().starts_with(kFolder)) << outcome.error();
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(servers_started(), 1u);
}

TEST_F(ProfileClaimsTest, AStartThatFailsOrIsCalledOffOrAServerThatDiesFreesTheFolder) {
    // The handshake fails.
    fake.set_rules({{"initialize", {{{"error", {{"code", -32000}, {"message", "no"}}}}}}});
    EXPECT_FALSE(start(kOwnA).ok());
    fake.set_rules(json::object());
    ASSERT_TRUE(start(kOwnB).ok());
    ok_text("mcp_instance_stop", {{"instanceId", "b"}});

    // Called off while it waits for its handshake.
    fake.set_rules({{"initialize", {{{"hold", true}}}}});
    auto pending = start_async(kMain);
    ASSERT_TRUE(test::eventually([&] { return servers_started() == 3 && fake.received(last_server_pid()).size() == 1; }));
    ok_text("stop_mcp_server");
    EXPECT_FALSE(pending.get().ok());
    fake.set_rules(json::object());
    ASSERT_TRUE(start(kOwnB).ok());

    // The server's process ends on its own.
    fake.set_rules({{"echo", {{{"exit", 1}}}}});
    ok_text("mcp_instance_stop", {{"instanceId", "b"}});
    ASSERT_TRUE(start(kOwnA).ok());
    EXPECT_FALSE(call("mcp_instance_execute", execute_args("a", {{"name", "echo"}})).ok());
    EXPECT_TRUE(start(kMain).ok());
}

TEST_F(ProfileClaimsTest, ATabTaskOnARunningSharedServerTakesNoFolder) {
    ASSERT_TRUE(call("mcp_instance_start", start_args("t", "new-tab", "q")).ok());
    ASSERT_TRUE(start(kOwnA).ok());
    // The shared server runs on q: this tab task's own project id names no folder it uses.
    EXPECT_TRUE(start(kTab).ok());
}

}  // namespace
}  // namespace qv
