// The fake server answers tab calls in the real server's text form, so tests
// of tab tasks can rely on it.
#include <gtest/gtest.h>

#include "mcp/request.h"
#include "mcp/server_start.h"
#include "support/fake_mcp.h"

namespace qv {
namespace {

using nlohmann::json;

// Sends one browser_tabs call and gives the text of the reply's first content item, waiting at
// most ten seconds. ASSERT macros need a void function, so EXPECT is used and the reply is tested
// again before it is read; a failed or late reply gives an empty string.
std::string tab_text(const McpHandle& handle, const json& arguments) {
    auto sent = send_request(handle.sender, "tools/call", tool_call_params("browser_tabs", arguments));
    EXPECT_TRUE(sent.ok());
    auto reply = sent.value().wait_for(std::chrono::seconds(10));
    EXPECT_TRUE(reply && reply->ok());
    return reply && reply->ok() ? reply->value()["content"][0]["text"].get<std::string>() : "";
}

TEST(FakeServer, KeepsTabsLikeTheRealServer) {
    test::FakeMcp fake;
    PendingStart pending;
    auto handle = start_mcp_process("tabs", BrowserSettings{}, pending);
    ASSERT_TRUE(handle.ok()) << handle.error();
    const auto& h = handle.value();

    EXPECT_EQ(tab_text(h, {{"action", "list"}}), "### Result\n- 0: (current) [](about:blank)");
    // The new tab becomes the current one. The text may go on with a "### Ran" part, which is cut
    // off; if there is none, find gives npos and substr keeps everything. The later steps build on
    // these two tabs.
    auto created = tab_text(h, {{"action", "new"}, {"url", "http://127.0.0.1:9/x"}});
    EXPECT_EQ(created.substr(0, created.find("\n### Ran")),
              "### Result\n- 0: [](about:blank)\n- 1: (current) [](http://127.0.0.1:9/x)");
    EXPECT_EQ(tab_text(h, {{"action", "select"}, {"index", 0}}),
              "### Result\n- 0: (current) [](about:blank)\n- 1: [](http://127.0.0.1:9/x)");
    EXPECT_EQ(tab_text(h, {{"action", "close"}, {"index", 1}}), "### Result\n- 0: (current) [](about:blank)");
    // An unknown index is reported inside the text of a reply that is itself ok, since tab_text
    // expects success here too.
    EXPECT_EQ(tab_text(h, {{"action", "select"}, {"index", 5}}), "### Error\nError: Tab 5 not found");
    ASSERT_TRUE(request_shutdown(h.sender, std::chrono::seconds(10)).ok());
}

}  // namespace
}  // namespace qv
