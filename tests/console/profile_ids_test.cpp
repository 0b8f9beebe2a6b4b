// Every command that names a browser profile after an id keeps the profile
// inside the profile base, refusing the id before anything is made or stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/process.h"
#include "support/agent_tasks_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::browser_settings_args;
using test::restart_args;
using test::start_args;

// The common end of the refusals. An expected error is put together from an optional restart
// prefix, the kind of id and this rule, so a restart with a bad project id gives 重启失败: 项目ID
// followed by this text.
const std::string kRule = "不合法: 不能是\".\"或\"..\"，也不能包含\"/\"、\"\\\"或空字符";

// Works on its own copy of the arguments, so the caller's object keeps its project id.
json with_project(json args, const std::string& project) {
    args["projectId"] = project;
    return args;
}

struct ProfileIdsTest : test::AgentTasksTest {};

TEST_F(ProfileIdsTest, IdsThatAreNoPlainNameAreRefusedBeforeAnythingHappens) {
    ASSERT_TRUE(call("start_mcp_server", browser_settings_args()).ok());
    ASSERT_TRUE(call("mcp_instance_start", start_args("own", "new-browser")).ok());
    ASSERT_TRUE(call("mcp_instance_start", start_args("tab", "new-tab")).ok());
    // An id that never names a profile may be anything.
    ASSERT_TRUE(call("mcp_instance_start", start_args("a/b", "new-tab")).ok());
    // With a project given, the profile is named after the project, here User_Data_p, so the slash
    // in the task id does no harm.
    ASSERT_TRUE(call("mcp_instance_start", start_args("c/d", "new-browser", "p")).ok());
    const auto servers = fake.events("start").size();

    struct Case {
        const char* command;
        json args;
        std::string error;  // after the bad id's kind
    };
    // The id with the null character is built with its length of 3; from the literal alone the
    // string would end after the a.
    for (const std::string& bad : {std::string("../../../ESCAPED"), std::string("a/b"), std::string("a\\b"),
                                   std::string("a\0b", 3), std::string("."), std::string("..")}) {
        // Written as JSON so that the backslash and the null character can be read in a failure
        // message.
        SCOPED_TRACE(json(bad).dump());
        // The project id is checked for tabs too, although a tab's task id is not. The last row
        // restarts c/d without a project: the profile would now be named after the task id, so an
        // id that was accepted at its start is refused here.
        const Case cases[] = {
            {"start_mcp_server", with_project(browser_settings_args(), bad), "项目ID"},
            {"open_browser", with_project(browser_settings_args(), bad), "项目ID"},
            {"restart_mcp_server", with_project(browser_settings_args(), bad), "重启失败: 项目ID"},
            {"restart_browser", with_project(browser_settings_args(), bad), "重启失败: 项目ID"},
            {"mcp_instance_start", start_args("n", "new-browser", bad), "项目ID"},
            {"mcp_instance_start", start_args("n", "new-tab", bad), "项目ID"},
            {"mcp_instance_start", start_args(bad, "new-browser"), "任务ID"},
            {"mcp_instance_restart", restart_args("own", bad), "重启失败: 项目ID"},
            {"mcp_instance_restart", restart_args("c/d"), "重启失败: 任务ID"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(error_text(c.command, c.args), c.error + kRule);
        }
    }

    // An unchanged count proves only that nothing new was started; the loop below shows that the
    // refused restarts did not stop the running servers first.
    EXPECT_EQ(fake.events("start").size(), servers) << "no server was started or stopped";
    for (pid_t pid : fake.process_ids()) EXPECT_TRUE(process_running(pid)) << pid;
    EXPECT_FALSE(task("n"));
    const fs::path base = fake.local_app_data() / "Quorvatellix";
    std::set<std::string> profiles;
    for (const auto& entry : fs::directory_iterator(base)) profiles.insert(entry.path().filename().string());
    // An exact comparison, so a folder made before a refusal would show up. The four belong to the
    // main server, the instance own, the tabs and the project p.
    EXPECT_EQ(profiles, (std::set<std::string>{"User_Data_single", "User_Data_own", "User_Data___shared__", "User_Data_p"}));
    EXPECT_FALSE(fs::exists(fake.local_app_data().parent_path() / "ESCAPED"));
}

}  // namespace
}  // namespace qv
