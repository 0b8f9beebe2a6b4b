#include <gtest/gtest.h>

#include "mcp/json_rpc.h"
#include "mcp/unicode_trim.h"

namespace qv {
namespace {

TEST(TrimUnicodeSpace, RemovesEveryKindOfWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view text, expect;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  {\"a\":1}\r", "{\"a\":1}"},
        {"\u00A0\u3000x y\u2028\u0085", "x y"},
        {"\u200Bx", "\u200Bx"},  // zero-width space is no white space
        {"a\rb", "a\rb"},
        {"中文", "中文"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.expect) << c.text;
}

TEST(RequestLine, IsCompactWithKeysInAscendingOrder) {
    nlohmann::json params = {{"name", "browser_snapshot"}, {"arguments", nlohmann::json::object()}};
    EXPECT_EQ(request_line(1, "tools/call", params).value(),
              R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"browser_snapshot"}})");
    EXPECT_EQ(request_line(std::nullopt, "notifications/initialized", nlohmann::json::object()).value(),
              R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
    EXPECT_EQ(request_line(18446744073709551615ULL, "m", {{"z", {{"b", 1}, {"a", "中"}}}}).value(),
              R"({"id":18446744073709551615,"jsonrpc":"2.0","method":"m","params":{"z":{"a":"中","b":1}}})");
}

TEST(RequestLine, ReportsTextThatCannotBeSerialized) {
    auto line = request_line(1, "m", {{"bad", "\xff"}});
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().rfind("序列化失败: ", 0), 0u) << line.error();
}

}  // namespace
}  // namespace qv
