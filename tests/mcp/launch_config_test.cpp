/*
 * Checks the way from the settings to the browser's launch arguments, then to the JSON text that
 * holds them and to the file on disk, and lastly the path of a profile's folder. The write tests
 * use real temporary folders and read the file back. A successful write returns the path together
 * with a lock, and another write to the same root waits until that lock is released, so a test
 * that writes twice has to release it in between.
 */
#include "mcp/launch_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

BrowserSettings unset() { return BrowserSettings{}; }

// The start a write belongs to, never called off here.
const PendingStart pending{};

// These come first, in this order, in the argument lists expected below. One write test spells
// them out again as JSON, so a change to the list has to be made there too.
const std::vector<std::string> kFixed = {"--disable-web-security", "--disable-site-isolation-trials",
                                         "--disable-features=IsolateOrigins",
                                         "--disable-features=BlockInsecurePrivateNetworkRequests"};

std::vector<std::string> fixed_and(std::vector<std::string> more) {
    auto all = kFixed;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST(LaunchArguments, FollowTheSettings) {
    struct Case {
        const char* what;
        BrowserSettings settings;
        std::vector<std::string> expect;
    };
    // Each change is applied to fresh settings, so a case differs from the defaults only in what
    // it names.
    auto with = [](auto change) {
        auto s = unset();
        change(s);
        return s;
    };
    // The expected order is the fixed arguments, the proxy, the user's lines, the position and
    // then the size. Lines holding only spaces, tabs, U+3000 or U+00A0 count as blank, and repeats
    // stay even when they equal a fixed argument. Zero is a valid coordinate, so 0,0 is passed on
    // while 100,-1 gives nothing; for a size zero means unset, so 1280 by 0 gives nothing.
    const Case cases[] = {
        {"nothing set", unset(), kFixed},
        {"proxy before the lines",
         with([](auto& s) {
             s.proxy_server = "http://127.0.0.1:8080";
             s.launch_args = "--disable-gpu\n--disable-software-rasterizer";
         }),
         fixed_and({"--proxy-server=http://127.0.0.1:8080", "--disable-gpu", "--disable-software-rasterizer"})},
        {"blank lines and a trailing break give nothing",
         with([](auto& s) { s.launch_args = "\n   \n\t\t\n \u3000\u00A0\n"; }), kFixed},
        {"lines are trimmed", with([](auto& s) { s.launch_args = "  --disable-gpu \t"; }),
         fixed_and({"--disable-gpu"})},
        {"CRLF breaks like LF", with([](auto& s) { s.launch_args = "--a\r\n--b\r\n"; }), fixed_and({"--a", "--b"})},
        {"repeats are kept", with([](auto& s) { s.launch_args = "--disable-web-security\n--x\n--x"; }),
         fixed_and({"--disable-web-security", "--x", "--x"})},
        {"proxy of one space is not trimmed", with([](auto& s) { s.proxy_server = " "; }),
         fixed_and({"--proxy-server= "})},
        {"position at 0,0", with([](auto& s) { s.window_x = 0, s.window_y = 0; }),
         fixed_and({"--window-position=0,0"})},
        {"position needs both", with([](auto& s) { s.window_x = 100, s.window_y = -1; }), kFixed},
        {"size needs both", with([](auto& s) { s.window_width = 1280, s.window_height = 0; }), kFixed},
        {"size and position",
         with([](auto& s) {
             s.window_x = 10, s.window_y = 20, s.window_width = 1280, s.window_height = 800;
             s.launch_args = "--l";
         }),
         fixed_and({"--l", "--window-position=10,20", "--window-size=1280,800"})},
        {"user agent and project stay out",
         with([](auto& s) {
             s.user_agent = "UA";
             s.project_id = "p";
         }),
         kFixed},
    };
    for (const auto& c : cases) EXPECT_EQ(launch_arguments(c.settings), c.expect) << c.what;
}

TEST(McpConfigText, IsTheExactPrettyDocument) {
    auto text = mcp_config_text({"--a", "--proxy-server= ", "中文\"\\\x01"});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(),
              "{\n"
              "  \"browser\": {\n"
              "    \"launchOptions\": {\n"
              "      \"args\": [\n"
              "        \"--a\",\n"
              "        \"--proxy-server= \",\n"
              "        \"中文\\\"\\\\\\u0001\"\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(McpConfigText, RefusesTextThatIsNotUtf8) {
    // Byte 0xff occurs nowhere in valid UTF-8, so no JSON text can be made and the failure comes
    // back as an error value.
    auto text = mcp_config_text({"\xff"});
    ASSERT_FALSE(text.ok());
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(text.error().rfind("序列化配置失败: ", 0), 0u) << text.error();
}

TEST(WriteMcpConfig, NothingSetGivesExactlyTheFourFixedArguments) {
    test::TempFolder root;
    ASSERT_TRUE(write_mcp_config(root.path(), unset(), pending).ok());
    // The text is written out in full here, so a change in launch_arguments or mcp_config_text
    // shows up even when the two still agree with each other.
    EXPECT_EQ(test::read_file(root.path() / "conf" / "mcp-config.json"),
              "{\n"
              "  \"browser\": {\n"
              "    \"launchOptions\": {\n"
              "      \"args\": [\n"
              "        \"--disable-web-security\",\n"
              "        \"--disable-site-isolation-trials\",\n"
              "        \"--disable-features=IsolateOrigins\",\n"
              "        \"--disable-features=BlockInsecurePrivateNetworkRequests\"\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(WriteMcpConfig, WritesConfMcpConfigJsonUnderTheRoot) {
    test::TempFolder root;
    auto settings = unset();
    settings.launch_args = "--disable-gpu";
    // Neither `new` nor `conf` exists yet, so the write has to make both folders.
    auto first = write_mcp_config(root.path() / "new", settings, pending);
    ASSERT_TRUE(first.ok()) << first.error();
    auto path = root.path() / "new" / "conf" / "mcp-config.json";
    EXPECT_EQ(first.value().path, path.string());
    auto expected = mcp_config_text(launch_arguments(settings)).value();
    EXPECT_EQ(test::read_file(path), expected);
    // Without this release the next write would wait for a lock held by its own thread, with
    // nobody left to release it.
    first.value().lock.release();

    test::write_file(path, "an older and much longer content that must go away entirely");
    auto second = write_mcp_config(root.path() / "new", settings, pending);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(test::read_file(path), expected);
}

TEST(WriteMcpConfig, ReportsAFileThatCannotBeWritten) {
    test::TempFolder root;
    // A folder in the file's place makes opening it for writing fail even for root, whom
    // permission bits would not stop. The expected message carries the system's own text and
    // number for that error.
    std::filesystem::create_directories(root.path() / "conf" / "mcp-config.json");
    auto written = write_mcp_config(root.path(), unset(), pending);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "写入配置文件失败: Is a directory (os error 21)");

    // Here the root itself is a plain file, so the failure comes one step earlier, when the folder
    // is made. It is reported with the same prefix.
    test::write_file(root / "file", "");
    auto blocked = write_mcp_config(root.path() / "file", unset(), pending);  // `conf` cannot be made
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().rfind("写入配置文件失败: ", 0), 0u);
}

TEST(WriteMcpConfig, AnotherStartWaitsUntilTheFirstServerHasReadTheFile) {
    test::TempFolder root;
    auto first_settings = unset();
    first_settings.launch_args = "--first";
    auto first = write_mcp_config(root.path(), first_settings, pending);
    ASSERT_TRUE(first.ok());

    // Atomic because the second thread sets it while this one reads it.
    std::atomic<bool> second_written{false};
    std::thread second([&] {
        auto settings = unset();
        settings.launch_args = "--second";
        auto written = write_mcp_config(root.path(), settings, pending);
        second_written = written.ok();
    });
    // Gives the second thread time to reach the lock. A slow machine cannot make the next check
    // fail, because the flag stays false for as long as the first lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second_written.load());
    // The waiting write has not touched the file either: it still holds the first start's text,
    // which the first server may not have read yet.
    EXPECT_NE(test::read_file(root.path() / "conf" / "mcp-config.json").find("--first"), std::string::npos);
    // The release must come before the join. The second thread ends only once it gets the lock, so
    // joining first would hang.
    first.value().lock.release();
    second.join();
    EXPECT_TRUE(second_written.load());
    EXPECT_NE(test::read_file(root.path() / "conf" / "mcp-config.json").find("--second"), std::string::npos);
}

TEST(UserDataDir, IsUserDataAndTheProfileIdUnderTheProfileRoot) {
    // The variable sets the base folder, so the expected paths do not depend on the machine. The
    // id is appended unchanged: an empty one leaves the name ending in an underscore, and spaces
    // and Chinese text stay as they are.
    test::ScopedEnv local("LOCALAPPDATA", "/base");
    EXPECT_EQ(user_data_dir("single"), std::filesystem::path("/base/Quorvatellix/User_Data_single"));
    EXPECT_EQ(user_data_dir(""), std::filesystem::path("/base/Quorvatellix/User_Data_"));
    EXPECT_EQ(user_data_dir(" Ab 中"), std::filesystem::path("/base/Quorvatellix/User_Data_ Ab 中"));
}

}  // namespace
}  // namespace qv
