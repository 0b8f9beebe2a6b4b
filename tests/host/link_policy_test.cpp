/*
 * Checks decide_navigation against a table: each row holds the facts of one navigation, the
 * decision expected for them and the words printed when it fails. In these rows a link for a new
 * window goes outside the program only for a web, mail or telephone address, and only without a
 * modifier or the middle button.
 */
#include "host/link_policy.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(LinkPolicy, DecidesEveryKindOfNavigation) {
    using D = LinkDecision;
    struct Case {
        NavigationFacts facts;
        D decision;
        const char* why;
    };
    // Sets the second fact to true, the mark of a navigation begun by a link. The last two rows
    // spell their facts out because a script began them.
    auto link = [](bool new_window, unsigned button, bool modified, const char* uri) {
        return NavigationFacts{new_window, true, button, modified, uri};
    };
    // Button 0, a link activated by keyboard, decides like button 1. The last row is followed
    // although its modified fact is true: that refuses a link, not a script's navigation.
    const Case cases[] = {
        {link(true, 1, false, "https://example.com/?a=1&b=2|3"), D::OpenExternally, "_blank web link"},
        {link(true, 1, false, "http://example.com/"), D::OpenExternally, "_blank plain web link"},
        {link(true, 1, false, "mailto:a@example.com"), D::OpenExternally, "_blank mail link"},
        {link(true, 1, false, "TEL:+1555"), D::OpenExternally, "_blank telephone link, any case"},
        {link(true, 0, false, "https://example.com/"), D::OpenExternally, "_blank link activated by keyboard"},
        {link(true, 1, true, "https://example.com/"), D::Refuse, "modified _blank link"},
        {link(true, 2, false, "https://example.com/"), D::Refuse, "middle click"},
        {link(true, 1, false, "quorvatellix://app/help.html"), D::Refuse, "_blank page link"},
        {link(true, 1, false, "file:///etc/passwd"), D::Refuse, "_blank file link"},
        {link(true, 1, false, "javascript:alert(1)"), D::Refuse, "_blank script link"},
        {link(false, 1, true, "quorvatellix://app/agent/index.html"), D::Refuse, "modified card click"},
        {link(false, 1, true, "https://example.com/"), D::Refuse, "modified web link"},
        {link(false, 1, false, "quorvatellix://app/agent/index.html"), D::Follow, "plain card click"},
        {NavigationFacts{true, false, 0, false, "https://example.com/"}, D::Refuse, "window.open"},
        {NavigationFacts{false, false, 0, true, "quorvatellix://app/index.html"}, D::Follow, "script navigation"},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.facts), c.decision) << c.why;
}

}  // namespace
}  // namespace qv
