/*
 * Checks the values that describe a window before one is opened: the main window's fixed options,
 * the reading of a window request from its JSON text, and the turning of a page url into an
 * address inside the program. The two larger tests walk a table in which an empty expected text
 * switches the branch, so one loop covers both accepted and refused input. A refusal is compared
 * by its whole message, which makes the wording part of the contract. No display is needed, as the
 * code only calls functions and compares what they return.
 */
#include "host/window_options.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(WindowOptions, MainWindowShowsTheLauncherAt1200By800) {
    WindowOptions main = main_window_options();
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Quorvatellix - quorvatellix.app");
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.maximizable);
}

TEST(WindowOptions, RequestsAreReadWithDefaultsAndCheckedTypes) {
    struct Case {
        const char* message;
        const char* error;  // empty: accepted
        // Left as {} in the refused cases, where the loop goes on to the next case before reading
        // it.
        WindowOptions expect;
        const char* label;
    };
    // A request without options, with null options or with a null url must give exactly these
    // values, so a changed default in WindowOptions is followed here without an edit.
    WindowOptions defaults;
    WindowOptions help{"help.html", "Quorvatellix 使用说明", 1200, 800, true, true};
    // The request asks for a height of 480.6 and gets 481: a fraction is accepted and not cut down
    // to 480. Both flags are false to show that they are read and not left at a default.
    WindowOptions fixed{"help.html", "t", 640, 481, false, false};
    const Case cases[] = {
        {R"({"label":"help","options":{"url":"help.html","title":"Quorvatellix 使用说明","width":1200,"height":800,"resizable":true,"maximizable":true}})",
         "", help, "help"},
        {R"({"label":"help"})", "", defaults, "help"},
        {R"({"label":"help","options":null})", "", defaults, "help"},
        {R"({"label":"help","options":{"url":null,"extra":[1]}})", "", defaults, "help"},
        {R"({"label":"x","options":{"url":"help.html","title":"t","width":640,"height":480.6,"resizable":false,"maximizable":false}})",
         "", fixed, "x"},
        {R"({"label":5})", "invalid window request: the label must be a string", {}, ""},
        {R"({"options":{}})", "invalid window request: the label must be a string", {}, ""},
        {R"([1])", "invalid window request", {}, ""},
        {R"(not json)", "invalid window request", {}, ""},
        {R"({"label":"help","options":"help.html"})", "invalid window options: expected an object", {}, ""},
        {R"({"label":"help","options":{"url":5}})", "invalid window options: `url` must be a string", {}, ""},
        {R"({"label":"help","options":{"title":true}})", "invalid window options: `title` must be a string", {}, ""},
        {R"({"label":"help","options":{"width":"800"}})", "invalid window options: `width` must be a positive number", {}, ""},
        {R"({"label":"help","options":{"height":0}})", "invalid window options: `height` must be a positive number", {}, ""},
        {R"({"label":"help","options":{"width":-5}})", "invalid window options: `width` must be a positive number", {}, ""},
        {R"({"label":"help","options":{"resizable":1}})", "invalid window options: `resizable` must be a boolean", {}, ""},
        {R"({"label":"help","options":{"maximizable":"no"}})", "invalid window options: `maximizable` must be a boolean", {}, ""},
    };
    // The raw message is added to most checks because the label alone does not tell the cases
    // apart: several share "help".
    for (const auto& c : cases) {
        auto request = parse_window_request(c.message);
        if (*c.error) {
            ASSERT_FALSE(request.ok()) << c.message;
            EXPECT_EQ(request.error(), c.error) << c.message;
            continue;
        }
        ASSERT_TRUE(request.ok()) << c.message << ": " << request.error();
        const WindowOptions& o = request.value().options;
        EXPECT_EQ(request.value().label, c.label);
        EXPECT_EQ(o.url, c.expect.url) << c.message;
        EXPECT_EQ(o.title, c.expect.title) << c.message;
        EXPECT_EQ(o.width, c.expect.width) << c.message;
        EXPECT_EQ(o.height, c.expect.height) << c.message;
        EXPECT_EQ(o.resizable, c.expect.resizable) << c.message;
        EXPECT_EQ(o.maximizable, c.expect.maximizable) << c.message;
    }
}

TEST(WindowOptions, OnlyPackedPagesCanBeShown) {
    struct Case {
        const char* url;
        const char* uri;  // empty: refused
    };
    // One leading slash is dropped, so "/help.html" and "help.html" give the same address, while
    // two slashes would name a host and are refused. The program's own scheme passes with the host
    // "app" but not with "other". A query and a fragment are kept as written, and an empty url
    // gives the root of the packed pages.
    const Case cases[] = {
        {"help.html", "quorvatellix://app/help.html"},
        {"/help.html", "quorvatellix://app/help.html"},
        {"agent/index.html?script=a&embed=1#x", "quorvatellix://app/agent/index.html?script=a&embed=1#x"},
        {"quorvatellix://app/help.html", "quorvatellix://app/help.html"},
        {"", "quorvatellix://app/"},
        {"https://example.com/", ""},
        {"HTTP://example.com/", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"//example.com/help.html", ""},
        {"\\\\host\\share", ""},
        {"quorvatellix://other/help.html", ""},
    };
    for (const auto& c : cases) {
        auto uri = packed_page_uri(c.url);
        if (*c.uri) {
            ASSERT_TRUE(uri.ok()) << c.url;
            EXPECT_EQ(uri.value(), c.uri);
        } else {
            ASSERT_FALSE(uri.ok()) << c.url;
            // The message quotes the url as it was passed in, including its letter case and
            // backslashes.
            EXPECT_EQ(uri.error(), std::string("window url `") + c.url + "` is not a page of the program");
        }
    }
}

}  // namespace
}  // namespace qv
