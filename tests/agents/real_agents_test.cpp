// Agent tasks on the real Playwright MCP server with Chromium, against pages
// served here on 127.0.0.1: two tasks with browsers of their own and three tab
// tasks of the shared server, started at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <thread>

#include "platform/process.h"
#include "shell/close_cleanup.h"
#include "support/browser_settings_args.h"
#include "support/local_http_server.h"
#include "support/real_mcp.h"

namespace qv {
namespace {

using nlohmann::json;

// Each task opens the page with its own id in the query; the page takes it as its title.
constexpr const char* kPage =
    "<!doctype html><html><head><title>untitled</title>"
    "<script>document.title = new URLSearchParams(location.search).get('t') || 'none';</script>"
    "</head><body>task page</body></html>";

struct RealMcpAgentsTest : test::RealMcpFixture {
    test::LocalHttpServer site{kPage};

    ~RealMcpAgentsTest() override { close_request_cleanup(state); }

    json start_args(const std::string& id, const std::string& mode) const {
        json args = test::browser_settings_args(test::quiet_launch_args());
        args["instanceId"] = id;
        args["browserMode"] = mode;
        return args;
    }

    // The text the tool answered for the task.
    std::string tool(const std::string& id, const std::string& name, const json& arguments) {
        json command = {{"name", name}, {"arguments", arguments}};
        auto answer = call("mcp_instance_execute", {{"instanceId", id}, {"command", command.dump()}});
        EXPECT_TRUE(answer.ok()) << id << " " << name << ": " << answer.error();
        if (!answer.ok()) return answer.error();
        return json::parse(answer.value())["content"][0]["text"].get<std::string>();
    }

    // The ids of the tab tasks, ordered by the position of their tabs.
    std::vector<std::string> tab_tasks_in_tab_order() {
        std::map<std::int64_t, std::string> order;
        for (const auto& [id, info] : *state.task_infos.lock_anyway())
            if (info.tab_index) order[*info.tab_index] = id;
        std::vector<std::string> ids;
        for (const auto& entry : order) ids.push_back(entry.second);
        return ids;
    }

    std::string title(const std::string& id) { return tool(id, "browser_evaluate", {{"function", "() => document.title"}}); }
};

TEST_F(RealMcpAgentsTest, EveryTaskActsOnItsOwnPageAndNothingOutlivesTheClose) {
    const std::vector<std::pair<std::string, std::string>> tasks = {
        {"own_1", "new-browser"}, {"own_2", "new-browser"}, {"tab_1", "new-tab"}, {"tab_2", "new-tab"}, {"tab_3", "new-tab"}};

    std::vector<std::future<CommandResult>> starts;
    for (const auto& [id, mode] : tasks)
        starts.push_back(std::async(std::launch::async, [&, id, mode] { return call("mcp_instance_start", start_args(id, mode)); }));
    for (auto& start : starts) {
        auto started = start.get();
        ASSERT_TRUE(started.ok()) << started.error();
    }

    std::vector<std::future<std::string>> navigations;
    for (const auto& task : tasks) {
        std::string id = task.first;
        navigations.push_back(std::async(std::launch::async, [&, id] {
            return tool(id, "browser_navigate", {{"url", site.url() + "?t=" + id}});
        }));
    }
    for (auto& navigation : navigations) navigation.get();
    for (const auto& task : tasks) EXPECT_NE(title(task.first).find("\"" + task.first + "\""), std::string::npos) << task.first;

    // The middle tab goes; the last one's task still drives its own tab, and so does the first's.
    auto by_tab = tab_tasks_in_tab_order();
    ASSERT_EQ(by_tab.size(), 3u);
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", by_tab[1]}}), "标签页任务 " + by_tab[1] + " 已停止");
    for (const auto& id : {by_tab[0], by_tab[2], std::string("own_2")})
        EXPECT_NE(title(id).find("\"" + id + "\""), std::string::npos) << id;

    auto tree = process_descendants(::getpid());
    EXPECT_GT(tree.size(), 6u) << "three servers with their browsers";
    close_request_cleanup(state);
    test::expect_no_process_left(tree);
}

TEST_F(RealMcpAgentsTest, AStopWhileAnotherTabTaskRunsLeavesEveryOtherTabAlone) {
    for (const std::string id : {"t1", "t2", "t3"}) {
        ASSERT_TRUE(call("mcp_instance_start", start_args(id, "new-tab")).ok());
        tool(id, "browser_navigate", {{"url", site.url() + "?t=" + id}});
    }
    auto slow = std::async(std::launch::async, [&] {
        return tool("t1", "browser_evaluate", {{"function", "() => new Promise(r => setTimeout(() => r(document.title), 3000))"}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto queued = std::async(std::launch::async, [&] {
        json command = {{"name", "browser_navigate"}, {"arguments", {{"url", site.url() + "?t=t3-again"}}}};
        return call("mcp_instance_execute", {{"instanceId", "t3"}, {"command", command.dump()}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the navigate waits for t1's call
    EXPECT_EQ(ok_text("mcp_instance_stop", {{"instanceId", "t3"}}), "标签页任务 t3 已停止");
    EXPECT_NE(slow.get().find("\"t1\""), std::string::npos);
    auto navigated = queued.get();
    if (!navigated.ok()) {  // else it ran on t3's tab, closed since
        EXPECT_EQ(navigated.error(), "实例 t3 未注册");
    }

    for (const std::string id : {"t1", "t2"}) EXPECT_NE(title(id).find("\"" + id + "\""), std::string::npos) << id;
    auto tabs = tool("t2", "browser_tabs", {{"action", "list"}});
    EXPECT_NE(tabs.find("?t=t1"), std::string::npos) << tabs;
    EXPECT_EQ(tabs.find("t3"), std::string::npos) << tabs;
    json close = {{"name", "browser_tabs"}, {"arguments", {{"action", "close"}, {"index", 0}}}};
    EXPECT_EQ(error_text("mcp_instance_execute", {{"instanceId", "t2"}, {"command", close.dump()}}),
              "标签页任务只能列出标签页，不能新建、关闭或切换标签页(browser_tabs)");
}

}  // namespace
}  // namespace qv
