// The real Playwright MCP server (through npx, from the warm npm cache) with
// Chromium, against a page served here on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/browser_settings_args.h"
#include "support/local_http_server.h"
#include "support/real_mcp.h"

namespace qv {
namespace {

using nlohmann::json;
using test::expect_no_process_left;

// The title is what the navigation and the script look for, and the button's label is what the
// snapshot has to contain.
constexpr const char* kPage =
    "<!doctype html><html><head><title>Probe Page</title></head><body>"
    "<input id=\"kw\" name=\"kw\"><button id=\"su\">Search</button><a href=\"/next\">next</a></body></html>";

// The site is a member, so it is still being served while the destructor's body stops the browser
// that has its page open.
struct RealMcpTest : test::RealMcpFixture {
    test::LocalHttpServer site{kPage};

    ~RealMcpTest() override { (void)call("stop_mcp_server"); }

    // Builds the command text through the JSON library, so quotes inside a script are escaped
    // correctly. The result is the whole answer as JSON text, which the tests search for a
    // fragment.
    std::string tool(const std::string& name, const json& arguments) {
        SCOPED_TRACE(name);
        return ok_text("execute_mcp_command", {{"command", json({{"name", name}, {"arguments", arguments}}).dump()}});
    }

    json settings() const { return test::browser_settings_args(test::quiet_launch_args()); }
};

TEST_F(RealMcpTest, StartNavigateSnapshotEvaluateStop) {
    auto started = call("start_mcp_server", settings());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value(), "MCP服务器已启动并初始化完成");
    EXPECT_EQ(call("mcp_server_status").value(), "running");

    EXPECT_NE(tool("browser_navigate", {{"url", site.url()}}).find("Probe Page"), std::string::npos);
    auto snapshot = tool("browser_snapshot", json::object());
    // The snapshot marks elements with references of this form, so finding one shows that it
    // describes the page's elements and not just its title.
    EXPECT_NE(snapshot.find("[ref=e"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("Search"), std::string::npos) << snapshot;
    auto evaluated = tool("browser_evaluate", {{"function", "() => document.title + '|' + location.port"}});
    // Cuts the port out of the url: the first 17 characters are the scheme, the host and the
    // colon, and the last one is the closing slash. With a port of five digits the url has 23
    // characters, and 23 - 18 leaves those five.
    EXPECT_NE(evaluated.find("Probe Page|" + site.url().substr(17, site.url().size() - 18)), std::string::npos)
        << evaluated;

    // Taken before the stop, because processes that have ended or lost their parent can no longer
    // be found by walking down from the test.
    auto tree = process_descendants(::getpid());
    EXPECT_GT(tree.size(), 2u) << "npx, the server and the browser";
    auto stopped = call("stop_mcp_server");
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped.value(), "MCP服务器已停止");
    expect_no_process_left(tree);

    EXPECT_EQ(call("mcp_server_status").value(), "stopped");
    EXPECT_EQ(call("stop_mcp_server").value(), "MCP服务器未运行");
    auto without = call("execute_mcp_command", {{"command", R"({"name":"browser_snapshot"})"}});
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error(), "MCP服务器未启动，请先点击\"启动MCP服务器\"");
}

TEST_F(RealMcpTest, RestartStatusAndStop) {
    // Nothing is running yet, so this also shows that a restart works as a first start.
    auto restarted = call("restart_mcp_server", settings());
    ASSERT_TRUE(restarted.ok()) << restarted.error();
    EXPECT_EQ(restarted.value(), "重启成功: MCP服务器已启动并初始化完成");
    EXPECT_EQ(call("mcp_server_status").value(), "running");
    EXPECT_NE(tool("browser_navigate", {{"url", site.url()}}).find("Probe Page"), std::string::npos);

    auto again = call("restart_browser", settings());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), "重启成功: MCP服务器已启动并初始化完成");
    // Evaluated without navigating first, so the answer 42 needs only a working browser behind the
    // new server, not the page opened before the restart.
    EXPECT_NE(tool("browser_evaluate", {{"function", "() => 6 * 7"}}).find("42"), std::string::npos);

    // Covers what is below the test process after the second restart, so anything the first server
    // left behind would be in the list as long as it is still a descendant.
    auto tree = process_descendants(::getpid());
    EXPECT_EQ(call("stop_mcp_server").value(), "MCP服务器已停止");
    expect_no_process_left(tree);
}

}  // namespace
}  // namespace qv
