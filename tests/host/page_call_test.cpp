#include "host/page_call.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PageCall, TakesTheNameAndTheArgumentsAsSent) {
    struct Case {
        const char* message;
        const char* error;  // empty: accepted
        const char* name;
        nlohmann::json args;
    };
    const Case cases[] = {
        {R"({"cmd":"greet","args":{"name":"x"}})", "", "greet", {{"name", "x"}}},
        // No argument object: the dispatcher treats it as an empty one.
        {R"({"cmd":"db_list_scripts"})", "", "db_list_scripts", nullptr},
        {R"({"cmd":"greet","args":[1,2]})", "", "greet", {1, 2}},
        {R"({"cmd":"中文","args":{}})", "", "中文", nlohmann::json::object()},
        {R"({"cmd":5,"args":{}})", "invalid command call: the command name must be a string", "", nullptr},
        {R"({"args":{}})", "invalid command call: the command name must be a string", "", nullptr},
        {R"("greet")", "invalid command call", "", nullptr},
        {R"({"cmd":"greet")", "invalid command call", "", nullptr},
        {"", "invalid command call", "", nullptr},
    };
    // Arguments nested to the limit pass whole; one level more is refused before parsing.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto deepest = parse_page_call(R"({"cmd":"greet","args":{"x":)" + nested(510) + "}}");
    ASSERT_TRUE(deepest.ok());
    EXPECT_EQ(deepest.value().args["x"].dump(), nested(510));
    for (std::size_t depth : {511, 100000}) {
        auto refused = parse_page_call(R"({"cmd":"greet","args":{"x":)" + nested(depth) + "}}");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "JSON解析失败: 嵌套层数超过512");
    }
    for (const auto& c : cases) {
        auto call = parse_page_call(c.message);
        if (*c.error) {
            ASSERT_FALSE(call.ok()) << c.message;
            EXPECT_EQ(call.error(), c.error) << c.message;
            continue;
        }
        ASSERT_TRUE(call.ok()) << c.message;
        EXPECT_EQ(call.value().name, c.name);
        EXPECT_EQ(call.value().args, c.args) << c.message;
    }
}

}  // namespace
}  // namespace qv
