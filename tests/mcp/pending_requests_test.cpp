/*
 * Checks how a table of waiting requests hands an incoming line to the request it answers. The
 * tests take a number from the table, add the sending end of a reply channel under it, and then
 * route a message, call the request off or fail them all. What happened is read from the receiving
 * end, the log and the count of requests left. It all runs on one thread, so a wait of zero is
 * enough: a reply is there at once or not at all.
 */
#include "mcp/pending_requests.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    std::optional<McpReply> reply;  // nothing: still waiting (or dropped)
    std::string log;
};

// Routes `message` to a table in which request 1 waits.
Outcome route_to_request_one(const std::string& message) {
    // A new table numbers from 1, so the request added here is the one that messages with "id":1
    // answer.
    PendingRequests pending;
    auto [reply, receiver] = make_reply_channel<McpReply>();
    pending.add(pending.next_id(), std::move(reply));
    testing::internal::CaptureStdout();
    pending.route(message);
    Outcome outcome;
    outcome.log = testing::internal::GetCapturedStdout();
    // Asked while the table still exists, so a request that got no answer is still waiting at this
    // point.
    outcome.reply = receiver.wait_for(0ms);
    return outcome;
}

TEST(PendingRequests, RoutesRepliesByIdAndNothingElse) {
    struct Case {
        std::string message;
        std::optional<std::string> result;  // the result's JSON text on success
        std::optional<std::string> error;   // the failure text
        std::string log;
    };
    // A missing result counts as a success with null, while an `error` key makes it a failure even
    // when its value is null or a result stands beside it. A `method` makes the message a
    // notification, even with id 1. Only a whole number from zero up is taken as an id: null, "1",
    // 1.0 and -1 are dropped without a log line, but the unused id 2 is logged.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"b":1,"a":[]}})", R"({"a":[],"b":1})", {}, ""},
        {R"({"id":1})", "null", {}, ""},
        {R"({"id":1,"result":null})", "null", {}, ""},
        {R"({"id":1,"result":{"x":1},"error":{"message":"m","code":-1}})", {}, R"(MCP错误: {"code":-1,"message":"m"})",
         ""},
        {R"({"id":1,"error":null})", {}, "MCP错误: null", ""},
        {R"({"id":1,"error":"中文"})", {}, "MCP错误: \"中文\"", ""},
        {R"({"id":1,"method":"roots/list"})", {}, {}, "MCP通知: {\"id\":1,\"method\":\"roots/list\"}\n"},
        {R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})", {}, {},
         "MCP通知: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n"},
        {R"({"id":2,"result":{}})", {}, {}, "MCP: 收到未知ID 2 的响应\n"},
        {R"({"id":null,"error":{}})", {}, {}, ""},
        {R"({"id":"1","result":{}})", {}, {}, ""},
        {R"({"id":1.0,"result":{}})", {}, {}, ""},
        {R"({"id":-1,"result":{}})", {}, {}, ""},
        {R"({"result":{}})", {}, {}, ""},
        {R"([{"id":1}])", {}, {}, ""},
        {"42", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto outcome = route_to_request_one(c.message);
        EXPECT_EQ(outcome.log, c.log);
        if (c.result) {
            ASSERT_TRUE(outcome.reply && outcome.reply->ok());
            // The dump lists an object's keys in sorted order, so a result sent as b, a is
            // expected as a, b.
            EXPECT_EQ(outcome.reply->value().dump(), *c.result);
        } else if (c.error) {
            ASSERT_TRUE(outcome.reply && !outcome.reply->ok());
            EXPECT_EQ(outcome.reply->error(), *c.error);
        } else {
            // A case with neither a result nor an error means the message must leave request 1
            // unanswered.
            EXPECT_FALSE(outcome.reply);
        }
    }
}

TEST(PendingRequests, LogsALineThatIsNotJson) {
    auto outcome = route_to_request_one("not json");
    EXPECT_FALSE(outcome.reply);
    // Only the start and the end of the log line are fixed; the reason between them is left open.
    EXPECT_EQ(outcome.log.rfind("MCP JSON解析失败: ", 0), 0u) << outcome.log;
    EXPECT_NE(outcome.log.find(", 内容: not json\n"), std::string::npos) << outcome.log;
}

TEST(PendingRequests, ASecondAnswerToTheSameIdIsUnknown) {
    PendingRequests pending;
    auto [reply, receiver] = make_reply_channel<McpReply>();
    pending.add(pending.next_id(), std::move(reply));
    testing::internal::CaptureStdout();
    pending.route(R"({"id":1,"result":1})");
    // The first answer took the request out of the table, so this one finds nobody waiting. It is
    // logged, and the receiver keeps the value 1.
    pending.route(R"({"id":1,"result":2})");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MCP: 收到未知ID 1 的响应\n");
    EXPECT_EQ(receiver.wait_for(0ms)->value(), 1);
    EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingRequests, ARequestCalledOffWaitsNoMoreAndItsLateAnswerIsUnknown) {
    PendingRequests pending;
    auto [reply, receiver] = make_reply_channel<McpReply>();
    pending.add(pending.next_id(), std::move(reply));
    // Calling off removes the request at once, before any answer arrives. The late answer is then
    // treated like one to a number that was never given out.
    pending.called_off(1);
    EXPECT_EQ(pending.size(), 0u);
    testing::internal::CaptureStdout();
    pending.route(R"({"id":1,"result":1})");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MCP: 收到未知ID 1 的响应\n");
}

TEST(PendingRequests, NumbersFromOneAndFailsEveryWaiterAtTheEnd) {
    PendingRequests pending;
    // Keeps the receiving ends alive past the loop, so that all three can be asked after the
    // failure.
    std::vector<ReplyReceiver<McpReply>> receivers;
    for (std::uint64_t expect = 1; expect <= 3; ++expect) {
        auto id = pending.next_id();
        EXPECT_EQ(id, expect);
        auto [reply, receiver] = make_reply_channel<McpReply>();
        pending.add(id, std::move(reply));
        receivers.push_back(std::move(receiver));
    }
    // Gives the three waiters the same error and empties the table, so none is left waiting for a
    // process that has ended.
    pending.fail_all("MCP进程已关闭");
    for (auto& receiver : receivers) EXPECT_EQ(receiver.wait_for(0ms)->error(), "MCP进程已关闭");
    EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace qv
