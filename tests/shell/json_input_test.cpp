/*
 * Checks the nesting limit for JSON text and the parser that applies it. The limit is tested on
 * raw text, including unclosed and empty text, and parsing must report excess depth with its own
 * message.
 */
#include "shell/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Puts the openers before the closers, so nested(2) is "[[]]" and the depth equals the argument.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonInput, CountsOnlyTheBracketsThatNest) {
    struct Case {
        std::string text;
        bool too_deep;
    };
    const Case cases[] = {
        {nested(kMaxJsonDepth), false},
        {nested(kMaxJsonDepth + 1), true},
        {nested(100000), true},
        {std::string(kMaxJsonDepth + 1, '{'), true},  // unclosed still counts
        // Brackets in strings, escaped quotes included, are text.
        {"\"" + std::string(100000, '[') + "\"", false},
        {"[\"\\\"" + std::string(100000, '{') + "\"]", false},
        // Siblings do not add up.
        {"[" + std::string(1000, ' ') + [] {
             // Builds 1001 empty arrays separated by commas. Inside the outer array the depth is
             // 2, although over a thousand brackets open.
             std::string siblings;
             for (int i = 0; i < 1000; ++i) siblings += "[],";
             return siblings + "[]";
         }() + "]",
         false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting_exceeds(c.text), c.too_deep) << c.text.substr(0, 40);
}

TEST(JsonInput, ParsesOrSaysWhy) {
    auto parsed = parse_outside_json(R"({"a":[1,{"b":"中文"}]})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value()["a"][1]["b"], "中文");

    // The fixed text shows that depth is reported separately from syntax errors, which carry the
    // parser's message.
    auto deep = parse_outside_json(nested(100000));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), kTooDeepText);

    auto broken = parse_outside_json("{oops");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

}  // namespace
}  // namespace qv
