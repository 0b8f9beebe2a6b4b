// The real Playwright MCP server (through npx, from the warm npm cache) with
// Chromium, against a page served here on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "console/console_support.h"
#include "platform/process.h"
#include "support/local_http_server.h"

namespace qv {
namespace {

using nlohmann::json;
using test::eventually;

constexpr const char* kPage =
    "<!doctype html><html><head><title>Probe Page</title></head><body>"
    "<input id=\"kw\" name=\"kw\"><button id=\"su\">Search</button><a href=\"/next\">next</a></body></html>";

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        auto colon = rest.find(':', start);
        auto folder = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

// The quiet launch arguments, one per line, as the pages send them.
std::string quiet_launch_args() {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/chromium-quiet-config.json");
    auto config = json::parse(in);
    std::string lines;
    for (const auto& arg : config["browser"]["launchOptions"]["args"]) lines += arg.get<std::string>() + "\n";
    return lines;
}

struct RealMcpTest : ::testing::Test {
    test::TempDir profiles;
    test::ScopedEnv local{"LOCALAPPDATA", profiles.path().string()};
    test::ScopedEnv offline{"npm_config_offline", "true"};
    AppState state;
    Runtime runtime;
    Dispatcher dispatcher{state, runtime, build_command_table()};
    test::LocalHttpServer site{kPage};

    void SetUp() override {
        if (!on_path("npx")) GTEST_SKIP() << "npx is not installed";
    }

    ~RealMcpTest() override {
        (void)call("stop_mcp_server");
    }

    CommandResult call(const std::string& name, const json& args = json::object()) {
        auto answered = std::make_shared<std::promise<CommandResult>>();
        auto future = answered->get_future();
        dispatcher.call(name, args, [answered](CommandResult r) { answered->set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(130)) != std::future_status::ready)
            return failure("test: no answer from " + name);
        return future.get();
    }

    std::string tool(const std::string& name, const json& arguments) {
        auto result = call("execute_mcp_command", {{"command", json({{"name", name}, {"arguments", arguments}}).dump()}});
        EXPECT_TRUE(result.ok()) << name << ": " << result.error();
        return result.ok() ? result.value() : result.error();
    }

    json settings() const { return test::browser_settings_args(quiet_launch_args()); }

    // Every process below this test, after a stop, must be gone.
    static void expect_no_process_left(const std::vector<pid_t>& tree) {
        for (pid_t pid : tree) EXPECT_TRUE(eventually([&] { return !process_running(pid); })) << pid;
        EXPECT_TRUE(eventually([] {
            for (pid_t pid : process_descendants(::getpid()))
                if (process_running(pid)) return false;
            return true;
        }));
    }
};

TEST_F(RealMcpTest, StartNavigateSnapshotEvaluateStop) {
    auto started = call("start_mcp_server", settings());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value(), "MCP服务器已启动并初始化完成");
    EXPECT_EQ(call("mcp_server_status").value(), "running");

    EXPECT_NE(tool("browser_navigate", {{"url", site.url()}}).find("Probe Page"), std::string::npos);
    auto snapshot = tool("browser_snapshot", json::object());
    EXPECT_NE(snapshot.find("[ref=e"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("Search"), std::string::npos) << snapshot;
    auto evaluated = tool("browser_evaluate", {{"function", "() => document.title + '|' + location.port"}});
    EXPECT_NE(evaluated.find("Probe Page|" + site.url().substr(17, site.url().size() - 18)), std::string::npos)
        << evaluated;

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
    auto restarted = call("restart_mcp_server", settings());
    ASSERT_TRUE(restarted.ok()) << restarted.error();
    EXPECT_EQ(restarted.value(), "重启成功: MCP服务器已启动并初始化完成");
    EXPECT_EQ(call("mcp_server_status").value(), "running");
    EXPECT_NE(tool("browser_navigate", {{"url", site.url()}}).find("Probe Page"), std::string::npos);

    auto again = call("restart_browser", settings());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), "重启成功: MCP服务器已启动并初始化完成");
    EXPECT_NE(tool("browser_evaluate", {{"function", "() => 6 * 7"}}).find("42"), std::string::npos);

    auto tree = process_descendants(::getpid());
    EXPECT_EQ(call("stop_mcp_server").value(), "MCP服务器已停止");
    expect_no_process_left(tree);
}

}  // namespace
}  // namespace qv
