// One server's exchange end to end: start, numbered requests, replies routed
// by id, server messages, end of output and shutdown, against the fake server.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>

#include "mcp/launch_config.h"
#include "mcp/mcp_root.h"
#include "mcp/request.h"
#include "mcp/server_command_line.h"
#include "mcp/server_start.h"
#include "platform/browser_choice.h"
#include "platform/process.h"
#include "support/fake_mcp.h"
#include "support/waiting.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::eventually;

constexpr auto kBound = 10s;  // no fake reply takes this long

struct Server {
    McpHandle handle;
    pid_t pid;
};

struct ExchangeTest : ::testing::Test {
    test::FakeMcp fake;

    Server start(const json& rules, const std::string& key = "k", BrowserSettings settings = {}) {
        fake.set_rules(rules);
        PendingStart pending;
        auto handle = start_mcp_process(key, settings, pending);
        if (!handle.ok()) throw std::runtime_error(handle.error());
        return {std::move(handle).value(), fake.events("start").back()["pid"].get<pid_t>()};
    }

    static ReplyReceiver<McpReply> send_call(const Server& server, const std::string& tool,
                                             json arguments = json::object()) {
        auto sent = send_request(server.handle.sender, "tools/call", tool_call_params(tool, std::move(arguments)));
        if (!sent.ok()) throw std::runtime_error(sent.error());
        return std::move(sent).value();
    }

    static McpReply call(const Server& server, const std::string& tool, json arguments = json::object()) {
        auto receiver = send_call(server, tool, std::move(arguments));
        auto reply = receiver.wait_for(kBound);
        if (!reply) throw std::runtime_error("no reply to " + tool);
        return *reply;
    }

    // Waits until the fake has read `count` lines (so requests arrive in a known order).
    void await_received(pid_t pid, std::size_t count) {
        ASSERT_TRUE(eventually([&] { return fake.received(pid).size() >= count; }));
    }

    static void stop(const Server& server) {
        auto ack = request_shutdown(server.handle.sender, kBound);
        ASSERT_TRUE(ack.ok() && ack.value());
        EXPECT_EQ(*ack.value(), "MCP服务器已停止");
    }
};

TEST_F(ExchangeTest, NumbersRequestsPerServerAndWritesNotificationsWithoutId) {
    auto a = start(json::object(), "a");
    auto b = start(json::object(), "b");
    EXPECT_TRUE(call(a, "echo", {{"n", 1}}).ok());
    EXPECT_TRUE(call(a, "echo", {{"n", 2}}).ok());
    EXPECT_TRUE(call(b, "echo").ok());

    const std::string initialize =
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"devtools":true,"network":true,)"
        R"("pdf":true,"storage":true,"testing":true,"vision":true},"clientInfo":{"name":"quorvatellix-agent",)"
        R"("version":"1.0.0"},"protocolVersion":"2024-11-05"}})";
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})";
    EXPECT_EQ(fake.received(a.pid),
              (std::vector<std::string>{
                  initialize, initialized,
                  R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"n":1},"name":"echo"}})",
                  R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"n":2},"name":"echo"}})"}));
    EXPECT_EQ(fake.received(b.pid),
              (std::vector<std::string>{
                  initialize, initialized,
                  R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"echo"}})"}));
    stop(a);
    stop(b);
}

TEST_F(ExchangeTest, RunsNpxWithTheProfileAndItsOwnConfiguration) {
    BrowserSettings settings;
    settings.project_id = "proj";
    settings.user_agent = " ";
    settings.launch_args = "--disable-gpu";
    testing::internal::CaptureStdout();
    auto server = start(json::object(), "key", settings);
    auto log = testing::internal::GetCapturedStdout();

    auto root = find_mcp_root().root;
    auto profile = fake.local_app_data() / "Quorvatellix" / "User_Data_proj";
    auto config = root / "conf" / "mcp-config.json";
    std::vector<std::string> argv = {"--yes",  "--prefer-offline", kMcpPackage, "--user-data-dir", profile.string(),
                                     "--config", config.string(),      "--user-agent", " "};
    for (const auto& extra : browser_arguments(detect_browser_facts())) argv.push_back(extra);
    auto started = fake.events("start").back();
    EXPECT_EQ(started["argv"], json(argv));
    EXPECT_EQ(started["cwd"], root.string());
    EXPECT_EQ(started["config"], mcp_config_text(launch_arguments(settings)).value());
    EXPECT_TRUE(std::filesystem::is_directory(profile));

    EXPECT_NE(log.find("MCP实例 key 项目ID proj 用户数据目录: " + profile.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("本地MCP路径不存在, 使用项目根目录: " + root.string() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("工作目录: "), std::string::npos) << log;
    EXPECT_NE(log.find("MCP: 发送initialize请求...\nMCP发送: {\"id\":1,"), std::string::npos) << log;
    EXPECT_NE(log.find("MCP: initialize成功: {\"capabilities\":{\"tools\":{\"listChanged\":true}},"),
              std::string::npos)
        << log;
    stop(server);
}

TEST_F(ExchangeTest, TheProfileFallsBackToTheKey) {
    testing::internal::CaptureStdout();
    auto server = start(json::object(), "__shared__");
    auto log = testing::internal::GetCapturedStdout();
    auto profile = fake.local_app_data() / "Quorvatellix" / "User_Data___shared__";
    EXPECT_NE(log.find("MCP实例 __shared__ 项目ID __shared__ 用户数据目录: " + profile.string()), std::string::npos);
    EXPECT_EQ(fake.events("start").back()["argv"][4], profile.string());
    stop(server);
}

TEST_F(ExchangeTest, ConcurrentStartsEachHandTheirServerTheirOwnArguments) {
    const json slow_initialize = {{"initialize", {{{"sleep_ms", 50}}, {{"default", true}}}}};
    fake.set_rules(slow_initialize);
    std::vector<std::future<Result<McpHandle>>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::async(std::launch::async, [i] {
            BrowserSettings settings;
            settings.launch_args = "--mark-" + std::to_string(i);
            PendingStart pending;
            return start_mcp_process("s" + std::to_string(i), settings, pending);
        }));
    std::vector<McpHandle> handles;
    for (auto& start : starts) {
        auto handle = start.get();
        ASSERT_TRUE(handle.ok()) << handle.error();
        handles.push_back(std::move(handle).value());
    }
    auto started = fake.events("start");
    ASSERT_EQ(started.size(), 4u);
    for (const auto& event : started) {
        std::string profile = event["argv"][4];
        std::string mark = "--mark-" + profile.substr(profile.size() - 1);
        EXPECT_NE(event["config"].get<std::string>().find("\"" + mark + "\""), std::string::npos) << event.dump();
    }
    for (auto& handle : handles) ASSERT_TRUE(request_shutdown(handle.sender, kBound).ok());
}

TEST_F(ExchangeTest, ReplyShapes) {
    auto reply_with = [](json fields) {
        fields["jsonrpc"] = "2.0";
        fields["id"] = "$id";
        return json::array({{{"send", fields}}});
    };
    auto server = start({{"both", reply_with({{"result", {{"x", 1}}}, {"error", {{"code", 1}, {"message", "m"}}}})},
                         {"null_error", reply_with({{"error", nullptr}})},
                         {"neither", reply_with(json::object())},
                         {"chinese", reply_with({{"result", {{"text", "中文"}}}})}});
    EXPECT_EQ(call(server, "both").error(), R"(MCP错误: {"code":1,"message":"m"})");
    EXPECT_EQ(call(server, "null_error").error(), "MCP错误: null");
    EXPECT_TRUE(call(server, "neither").value().is_null());
    EXPECT_EQ(call(server, "chinese").value()["text"], "中文");
    stop(server);
}

TEST_F(ExchangeTest, ServerMessagesAreLoggedAndNeverTakenAsReplies) {
    auto server = start({{"noisy",
                          {{{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"method", "roots/list"}}}},
                           {{"notify", "notifications/tools/list_changed"}},
                           {{"send", {{"jsonrpc", "2.0"}, {"id", 999}, {"result", json::object()}}}},
                           {{"raw", "  \t \n"}},
                           {{"raw", "garbage\n"}},
                           {{"stderr", "a warning"}},
                           {{"raw", "  {\"jsonrpc\":\"2.0\",\"id\":\"$id\",\"result\":{\"ok\":true}}  \n"}}}}});
    testing::internal::CaptureStdout();
    auto reply = call(server, "noisy");
    ASSERT_TRUE(eventually([&] { return fake.received(server.pid).size() >= 3; }));
    stop(server);  // the stderr line is logged by then
    auto log = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), json({{"ok", true}}));
    for (const char* line : {
             "MCP通知: {\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"roots/list\"}\n",
             "MCP通知: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n",
             "MCP: 收到未知ID 999 的响应\n",
             "MCP stdout:   \t \n",
             "MCP stdout: garbage\n",
             "MCP收到: garbage\n",
             "MCP JSON解析失败: ",
             ", 内容: garbage\n",
             "MCP stderr: a warning\n",
             "MCP收到: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"ok\":true}}\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- in ---\n" << log;
    EXPECT_EQ(log.find("MCP收到:   "), std::string::npos) << "blank lines are skipped";
    // Nothing was answered: the fake read only initialize, its notification and the call.
    EXPECT_EQ(fake.received(server.pid).size(), 3u);
}

TEST_F(ExchangeTest, CrlfLinesAndALastLineWithoutLineFeedAreReplies) {
    auto server = start({{"crlf", {{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":\"$id\",\"result\":{\"crlf\":true}}\r\n"}}}},
                         {"last",
                          {{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":\"$id\",\"result\":{\"last\":true}}"}},
                           {{"exit", 0}}}}});
    EXPECT_EQ(call(server, "crlf").value(), json({{"crlf", true}}));
    EXPECT_EQ(call(server, "last").value(), json({{"last", true}}));
    EXPECT_TRUE(eventually([&] { return server.handle.sender.closed(); }));
}

TEST_F(ExchangeTest, TheEndOfOutputFailsEveryWaitingCallAndEndsTheTree) {
    struct Case {
        const char* what;
        json ending;           // the actions of the tool "end"
        bool child_lives = true;  // a child that exits by itself has left its descendants to init already
    };
    const Case cases[] = {
        {"an __EOF__ line", {{{"raw", "__EOF__\n"}}}},
        {"text that is not UTF-8", {{{"bytes", "\u00ff\u00fe\n"}}}},
        {"the child closes its output", {{{"close_stdout", true}}}},
        {"the child dies", {{{"exit", 3}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = start({{"@start", {{{"spawn_tree", true}}}}, {"wait", {{{"hold", true}}}}, {"end", c.ending}});
        auto tree = fake.events("tree").back()["pids"];
        auto waiting = send_call(server, "wait");
        await_received(server.pid, 3);
        testing::internal::CaptureStdout();
        auto ended = call(server, "end");
        auto earlier = waiting.wait_for(kBound);
        ASSERT_TRUE(eventually([&] { return server.handle.sender.closed(); }));
        auto log = testing::internal::GetCapturedStdout();

        EXPECT_EQ(ended.error(), "MCP进程已关闭");
        ASSERT_TRUE(earlier);
        EXPECT_EQ(earlier->error(), "MCP进程已关闭");
        EXPECT_NE(log.find("MCP: stdout 线程已结束\n"), std::string::npos) << log;
        EXPECT_TRUE(test::process_ends(server.pid));
        for (const auto& pid : tree) {
            if (c.child_lives)
                EXPECT_TRUE(test::process_ends(pid.get<pid_t>()));
            else
                ::kill(pid.get<pid_t>(), SIGKILL);
        }
        auto late = send_request(server.handle.sender, "tools/call", tool_call_params("echo", {}));
        ASSERT_FALSE(late.ok());
        EXPECT_EQ(late.error(), "MCP进程已关闭");
    }
}

TEST_F(ExchangeTest, AFailedWriteEndsTheServerInTheProgramsWordsAndStillSpendsItsId) {
    // The server closes its input and would go on running.
    auto server = start({{"deaf", {{{"stubborn", true}}, {{"close_stdin", true}}, {{"reply", json::object()}}}}});
    ASSERT_TRUE(call(server, "deaf").ok());  // request 2
    testing::internal::CaptureStdout();
    auto third = call(server, "echo");
    auto log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(third.error(), "发送命令失败: MCP进程已关闭");
    EXPECT_NE(log.find("MCP发送: {\"id\":3,"), std::string::npos) << log;
    // It can serve nothing more: it ends as one whose output ended.
    EXPECT_TRUE(eventually([&] { return server.handle.sender.closed(); }));
    EXPECT_TRUE(test::process_ends(server.pid));
    auto late = send_request(server.handle.sender, "tools/call", tool_call_params("echo", {}));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "MCP进程已关闭");
}

TEST_F(ExchangeTest, ShutdownFailsWaitingCallsBeforeItEndsTheWholeTree) {
    auto server = start({{"@start", {{{"stubborn", true}}, {{"spawn_tree", true}}}}, {"wait", {{{"hold", true}}}}});
    auto tree = fake.events("tree").back()["pids"];
    auto first = send_call(server, "wait");
    auto second = send_call(server, "wait");
    await_received(server.pid, 4);

    testing::internal::CaptureStdout();
    auto [ack, acknowledged] = make_reply_channel<std::string>();
    ASSERT_TRUE(server.handle.sender.send(Shutdown{std::move(ack)}).ok());
    // Sent right behind the Shutdown: refused, or failed with the same text; never left to its time-out.
    auto behind = send_request(server.handle.sender, "tools/call", tool_call_params("echo", {}));
    EXPECT_EQ(acknowledged.wait_for(kBound), "MCP服务器已停止");
    auto log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("MCP: 正在关闭...\n"), std::string::npos);

    // Answered before the acknowledgement, which comes once the tree has ended.
    for (auto* waiting : {&first, &second}) {
        auto answer = waiting->wait_for(0ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error(), "MCP服务器已停止，命令未完成");
    }
    if (behind.ok()) {
        auto answer = behind.value().wait_for(0ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error(), "MCP服务器已停止，命令未完成");
    } else {
        EXPECT_EQ(behind.error(), "MCP服务器已停止，命令未完成");
    }
    EXPECT_FALSE(process_running(server.pid));  // reaped before the acknowledgement
    for (const auto& pid : tree) EXPECT_TRUE(test::process_ends(pid.get<pid_t>()));
    EXPECT_TRUE(server.handle.sender.closed());
}

TEST_F(ExchangeTest, ConcurrentCallsAnsweredInReverseOrderReachTheirOwnCallers) {
    auto server = start({{"first", {{{"hold", true}}}},
                         {"second", {{{"reply", {{"which", "second"}}}}, {{"release", true}}}}});
    auto first = send_call(server, "first");
    await_received(server.pid, 3);
    auto second = call(server, "second");
    auto first_reply = first.wait_for(kBound);
    EXPECT_EQ(second.value(), json({{"which", "second"}}));
    ASSERT_TRUE(first_reply && first_reply->ok());
    EXPECT_NE(first_reply->value().dump().find("Tool \\\"first\\\" not found"), std::string::npos);
    stop(server);
}

TEST_F(ExchangeTest, ManyCallsInFlightAllComeBack) {
    auto server = start(json::object());
    std::vector<std::future<McpReply>> calls;
    for (int i = 0; i < 64; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] { return call(server, "echo", {{"i", i}}); }));
    for (int i = 0; i < 64; ++i) {
        auto reply = calls[i].get();
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.value()["content"][0]["text"], json({{"i", i}}).dump());
    }
    stop(server);
}

}  // namespace
}  // namespace qv
