/*
 * Checks how the text of a tool call is parsed, forwarded to the main server and answered. The
 * text passes through three stages in order: parsing and the name check, the look into the server
 * slot, and the request itself. The tests hold the slot, leave it empty or fill it through start,
 * to show which stage gives each answer. The last two keep a request open on a second thread while
 * another command runs.
 */
#include <gtest/gtest.h>

#include <future>

#include "console/tool_call.h"
#include "support/console_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::browser_settings_args;

struct ExecuteCommandTest : test::ConsoleTest {
    CommandResult execute(const std::string& text) { return call("execute_mcp_command", {{"command", text}}); }

    // The rules are set before the server starts. A failed assertion here leaves only this helper,
    // not the calling test, though the test is still marked as failed.
    void start(const json& rules = json::object()) {
        fake.set_rules(rules);
        ASSERT_EQ(ok_text("start_mcp_server", browser_settings_args()), "MCP服务器已启动并初始化完成");
    }
};

TEST_F(ExecuteCommandTest, ChecksTheTextBeforeLookingForTheServer) {
    struct Case {
        const char* text;
        const char* error;  // exact, or the beginning when it ends in ": "
    };
    const Case cases[] = {
        {"{not json", "JSON解析失败: "},
        {R"({"name":"a"} trailing)", "JSON解析失败: "},
        {"", "JSON解析失败: "},
        // The parser's message quotes the start of the text, cut mid-character.
        {"中文", "JSON解析失败: "},
        {"[中]", "JSON解析失败: "},
        {R"({"name":5})", "缺少name字段"},
        {R"({"arguments":{}})", "缺少name字段"},
        {R"(["name"])", "缺少name字段"},
        {R"("browser_snapshot")", "缺少name字段"},
    };
    // The slot is held meanwhile: these answers must not need it.
    auto held = state.mcp_server.lock_anyway();
    // 100000 nested arrays, far beyond the 512 levels named in the answer. They sit inside the
    // arguments of an otherwise valid call, so the depth is refused even where the name is
    // present.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_in_arguments = R"({"name":"browser_evaluate","arguments":{"x":)" + deep + "}}";
    EXPECT_EQ(execute(deep_in_arguments).error(), "JSON解析失败: 嵌套层数超过512");
    for (const auto& c : cases) {
        auto result = execute(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        // rfind with position 0 can match only at the start, so this is a prefix test. The parse
        // errors go on with the parser's own message, which is not compared.
        EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.text << " -> " << result.error();
        if (std::string(c.error) == "缺少name字段") {
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST_F(ExecuteCommandTest, AWellFormedCallWithoutAServer) {
    testing::internal::CaptureStdout();
    auto result = execute(R"( {"name":"browser_snapshot"} )");
    // The text is logged untrimmed: of the two spaces after the colon, the second is the command's
    // own leading space, and its trailing space stays before the newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "执行MCP命令:  {\"name\":\"browser_snapshot\"} \n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "MCP服务器未启动，请先点击\"启动MCP服务器\"");
}

TEST_F(ExecuteCommandTest, SendsNameAndArgumentsAsTheyCame) {
    start();
    // Missing arguments are sent as an empty object, while an explicit null stays null and an
    // array stays an array. Keys other than name and arguments are dropped. Object keys come out
    // sorted, as the JSON library stores them, so z and a change places in the last case.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"echo"})", R"({"arguments":{},"name":"echo"})"},
        {R"({"name":"echo","arguments":null})", R"({"arguments":null,"name":"echo"})"},
        {R"({"arguments":[1,"a"],"name":"echo","extra":true})", R"({"arguments":[1,"a"],"name":"echo"})"},
        {R"({"name":"echo","arguments":{"z":1,"a":{"y":"中","b":2}}})",
         R"({"arguments":{"a":{"b":2,"y":"中"},"z":1},"name":"echo"})"},
    };
    for (auto [text, params] : cases) {
        auto result = execute(text);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(json::parse(result.value())["received"]["params"].dump(), params) << text;
    }
}

TEST_F(ExecuteCommandTest, AnswersTheResultAsPrettyJson) {
    start({{"shaped", {{{"reply", {{"z", json::array()}, {"a", {{"中文", "值"}, {"empty", json::object()}}}, {"n", 1.5}}}}}},
           {"nothing", {{{"reply", nullptr}}}},
           {"refused", {{{"error", {{"message", "bad"}, {"code", -32602}}}}}}});
    auto shaped = execute(R"({"name":"shaped"})");
    ASSERT_TRUE(shaped.ok());
    EXPECT_EQ(shaped.value(),
              "{\n"
              "  \"a\": {\n"
              "    \"empty\": {},\n"
              "    \"中文\": \"值\"\n"
              "  },\n"
              "  \"n\": 1.5,\n"
              "  \"z\": []\n"
              "}");
    // A null result is still a success and gives the text null.
    EXPECT_EQ(ok_text("execute_mcp_command", {{"command", R"({"name":"nothing"})"}}), "null");
    EXPECT_EQ(error_text("execute_mcp_command", {{"command", R"({"name":"refused"})"}}),
              R"(MCP错误: {"code":-32602,"message":"bad"})");
}

TEST_F(ExecuteCommandTest, AStopEndsAWaitingCallAtOnce) {
    start({{"wait", {{{"hold", true}}}}});
    auto waiting = std::async(std::launch::async, [&] { return execute(R"({"name":"wait"})"); });
    // The MCP handshake takes two messages, the initialize request and the initialized
    // notification, so a third one means that the call has reached the server and is being held.
    ASSERT_TRUE(test::eventually([&] { return fake.received().size() >= 3; }));
    EXPECT_EQ(ok_text("stop_mcp_server"), "MCP服务器已停止");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = waiting.get();
    ASSERT_FALSE(result.ok());
    // A call ended by a stop gets the same text as one that ran out of time, although far fewer
    // than 120 seconds have passed.
    EXPECT_EQ(result.error(), "命令执行超时(120秒)");
}

TEST_F(ExecuteCommandTest, CallsOverlap) {
    // The first call is held until the second one arrives; that one is answered with its own reply
    // and then releases the first. If calls were sent one after the other, the second would never
    // reach the server and both would hang.
    start({{"first", {{{"hold", true}}}}, {"second", {{{"reply", {{"which", 2}}}}, {{"release", true}}}}});
    auto first = std::async(std::launch::async, [&] { return execute(R"({"name":"first"})"); });
    ASSERT_TRUE(test::eventually([&] { return fake.received().size() >= 3; }));
    auto second = execute(R"({"name":"second"})");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(json::parse(second.value()), json({{"which", 2}}));
    auto first_result = first.get();
    ASSERT_TRUE(first_result.ok());
    // The released call gets the fake server's ordinary answer for a tool without a reply rule.
    // The quotes are escaped because that text is itself a string inside the JSON result.
    EXPECT_NE(first_result.value().find("Tool \\\"first\\\" not found"), std::string::npos);
}

}  // namespace
}  // namespace qv
