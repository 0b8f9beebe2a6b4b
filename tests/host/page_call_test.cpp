/*
 * Feeds parse_page_call the messages a page may send and checks the name and arguments it hands
 * on, or the exact text it refuses with. The table covers malformed calls and broken characters;
 * the nesting limit is tried before the table's loop, with messages built to length.
 */
#include "host/page_call.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PageCall, TakesTheNameAndTheArgumentsAsSent) {
    struct Case {
        const char* message;
        const char* error;  // empty: accepted
        // Compared only for an accepted message, as args is; a refused row just fills them in.
        const char* name;
        nlohmann::json args;
    };
    // In a json initializer, pairs that begin with a string make an object and other lists an
    // array, so {{"name", "x"}} is an object and {1, 2} an array. A broken character is reported
    // under the top-level argument that holds it, here deep, however far down it sits. Without a
    // usable argument name the text gives the command alone, and with a broken command name
    // neither.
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
        // Half of a UTF-16 pair (a page's text cut in the middle of a character) is named where it sits.
        {R"({"cmd":"greet","args":{"name":"\ud83d\ude00"}})", "", "greet", {{"name", "\U0001F600"}}},
        {R"({"cmd":"db_save_script","args":{"name":"a","content":"x\ud83d"}})",
         "命令 db_save_script 的参数 content 含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
        {R"({"cmd":"execute_mcp_command","args":{"command":"\ude00"}})",
         "命令 execute_mcp_command 的参数 command 含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
        {R"({"cmd":"c","args":{"n":1,"deep":{"k":[true,"\ud800\u0041"]}}})",
         "命令 c 的参数 deep 含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
        {R"({"cmd":"c","args":{"n":{},"\ud800":1}})", "命令 c 的参数含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
        {R"({"cmd":"c","args":["\udfff"]})", "命令 c 的参数含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
        {R"({"cmd":"c\ud800","args":{}})", "命令调用含有不完整的字符(孤立的UTF-16代理项)", "", nullptr},
    };
    // Arguments nested to the limit pass whole; one level more is refused before parsing.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The message and its args object take two of the 512 levels, so 510 arrays still fit, while
    // 511 make 513 and are refused.
    auto deepest = parse_page_call(R"({"cmd":"greet","args":{"x":)" + nested(510) + "}}");
    ASSERT_TRUE(deepest.ok());
    // dump() adds no spaces, so the text matches only if every level was kept.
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
