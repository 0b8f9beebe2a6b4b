#include "host/reply_envelope.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ReplyEnvelope, TagsTheOutcomeAndKeepsEveryTextWhole) {
    const std::pair<CommandResult, std::string> cases[] = {
        {success("running"), "orunning"},
        {failure("Command nope not found"), "eCommand nope not found"},
        {success(""), "o"},
        {success("中文 \"quoted\" \\ \n"), "o中文 \"quoted\" \\ \n"},
        // A NUL would end the C string: the text travels as JSON.
        {failure(std::string("Command greet\0x not found", 25)), R"(E"Command greet\u0000x not found")"},
        {success(std::string("a\0b", 3)), R"(O"a\u0000b")"},
        // A cut UTF-8 sequence (a parser message quoting half a character) becomes U+FFFD.
        {failure("JSON解析失败: last read: '\xE4'"), "E\"JSON解析失败: last read: '\xEF\xBF\xBD'\""},
    };
    for (const auto& [result, expected] : cases) EXPECT_EQ(reply_envelope(result), expected);
}

}  // namespace
}  // namespace qv
