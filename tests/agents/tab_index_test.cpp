/*
 * Table test for find_tab_index, which turns a tab listing into the index of the tab to act on.
 * Each case pairs a listing with the expected index and the one log line the search prints. The
 * last indexed line marked (current) wins, otherwise the highest index seen, and 0 when no line
 * yields an index. Capturing stdout around the call lets the log show how the result came about.
 */
#include "agents/tab_index.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TabIndex, FindsTheCurrentTabElseTheHighestIndex) {
    struct Case {
        const char* name;
        const char* text;
        std::int64_t expected;
        const char* log;
    };
    // The run of sevens is followed by a space, not a colon, so it is no index and the search must
    // go on to "- 1:". A matcher that recursed for each digit could exhaust the stack here.
    const std::string long_title = "- " + std::string(1000000, '7') + " - 1: (current) [b](u)";
    // Cases hold raw pointers, so long_title must outlive this array.
    const Case cases[] = {
        {"current on the last line", "### Result\n- 0: [a](http://x/)\n- 1: (current) [](about:blank)", 1,
         "current=Some(1), max=1, final=Some(1)"},
        {"no marker: highest index", "- 0: [a](u)\n- 1: [b](u)\n- 2: [c](u)", 2, "current=None, max=2, final=Some(2)"},
        {"marker on the first line", "- 0: (current) [a](u)\n- 1: [b](u)\n- 2: [c](u)\n- 3: [d](u)", 0,
         "current=Some(0), max=3, final=Some(0)"},
        {"two markers: the later wins", "- 0: (current) [a](u)\n- 1: [b](u)\n- 2: (current) [c](u)", 2,
         "current=Some(2), max=2, final=Some(2)"},
        {"marker without an index is ignored", "- 0: [a](u)\n- 1: [b](u)\n(current) tab", 1,
         "current=None, max=1, final=Some(1)"},
        {"no index line at all", "### Result\nNo open tabs", 0, "current=None, max=0, final=Some(0)"},
        {"empty text", "", 0, "current=None, max=0, final=Some(0)"},
        {"CRLF lines", "- 0: [a](u)\r\n- 1: (current) [b](u)\r\n- 2: [c](u)\r\n", 1,
         "current=Some(1), max=2, final=Some(1)"},
        {"index beyond 64 bits is ignored", "- 99999999999999999999: (current) x\n- 3: y", 3,
         "current=None, max=3, final=Some(3)"},
        {"index pattern anywhere in the line", "tab - 4: (current) z", 4, "current=Some(4), max=4, final=Some(4)"},
        {"first complete pattern in the line", "- 7 - 12x - 5: (current) - 9:", 5,
         "current=Some(5), max=5, final=Some(5)"},
        {"digits without a colon", "- 0: a\n- 8 (current)", 0, "current=None, max=0, final=Some(0)"},
        {"a title of a million digits", long_title.c_str(), 1, "current=Some(1), max=1, final=Some(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture has to start before the call, since the log is written during it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(find_tab_index(c.text), c.expected);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log, std::string("解析标签页索引: ") + c.log + "\n");
    }
}

}  // namespace
}  // namespace qv
