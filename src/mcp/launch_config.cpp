/*
 * Turns browser settings into a configuration file on disk, and works out which profile folder a
 * start uses. Data goes one way: settings become an argument list, the list becomes JSON text, and
 * the text goes into a file whose lock travels back to the caller with its path. A failing step
 * returns an Err with a prefix that tells which step it was.
 */
#include "mcp/launch_config.h"

#include <system_error>

#include "mcp/unicode_trim.h"
#include "platform/data_root.h"
#include "platform/paths.h"

namespace qv {

namespace {
// The text "--a \r\n\n--b" appends "--a" and "--b".
void append_argument_lines(const std::string& text, std::vector<std::string>& out) {
    std::string_view rest = text;
    while (!rest.empty()) {
        auto feed = rest.find('\n');
        // Without a further feed `feed` is npos and substr takes the whole rest, so the last line
        // needs no line feed.
        auto line = trim_unicode_space(rest.substr(0, feed));  // a CR before the feed is white space
        if (!line.empty()) out.emplace_back(line);
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
}
}  // namespace

std::vector<std::string> launch_arguments(const BrowserSettings& settings) {
    std::vector<std::string> args = {"--disable-web-security", "--disable-site-isolation-trials",
                                     "--disable-features=IsolateOrigins",
                                     "--disable-features=BlockInsecurePrivateNetworkRequests"};
    if (!settings.proxy_server.empty()) args.push_back("--proxy-server=" + settings.proxy_server);
    append_argument_lines(settings.launch_args, args);
    // Zero is a real coordinate, so 0,0 is passed on, while a size of 0 counts as not set. Each
    // pair is passed whole or not at all.
    if (settings.window_x >= 0 && settings.window_y >= 0)
        args.push_back("--window-position=" + std::to_string(settings.window_x) + "," +
                       std::to_string(settings.window_y));
    if (settings.window_width > 0 && settings.window_height > 0)
        args.push_back("--window-size=" + std::to_string(settings.window_width) + "," +
                       std::to_string(settings.window_height));
    return args;
}

Result<std::string> mcp_config_text(const std::vector<std::string>& arguments) {
    // The doubled braces matter: nlohmann makes an object only of a list whose items are all pairs
    // that start with a string, and an array of anything else.
    nlohmann::json document = {{"browser", {{"launchOptions", {{"args", arguments}}}}}};
    try {
        // dump throws on a string that is not valid UTF-8, which a setting may hold.
        return document.dump(2);
    } catch (const nlohmann::json::exception& failed) {
        return Err{std::string("序列化配置失败: ") + failed.what()};
    }
}

Result<WrittenConfig> write_mcp_config(const std::filesystem::path& mcp_root, const BrowserSettings& settings,
                                       const PendingStart& pending) {
    auto folder = mcp_root / "conf";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);  // a failure shows in the write below
    // The text is built before the file is touched, so a serializer failure leaves the old file as
    // it was.
    auto text = mcp_config_text(launch_arguments(settings));
    if (!text) return Err{text.error()};
    auto path = folder / "mcp-config.json";
    // Two layers of outcome: an error is a failed write, and a success without a lock means the
    // start was called off during the wait.
    auto written = LockedFile::replace(path, text.value(), [&pending] { return pending.called_off(); });
    if (!written) return Err{"写入配置文件失败: " + written.error()};
    if (!written.value()) return Err{kStartStoppedText};
    return WrittenConfig{path_text(path), std::move(*written.value())};
}

Result<std::string> profile_id_of(const BrowserSettings& settings, const std::string& fallback) {
    const bool from_project = !settings.project_id.empty();
    const std::string& id = from_project ? settings.project_id : fallback;
    // The explicit length 3 keeps the NUL in the searched set, since a plain literal would end
    // before it. "a/b" is refused, "a.b" passes.
    if (id != "." && id != ".." && id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos) return id;
    return Err{std::string(from_project ? "项目ID" : "任务ID") +
               "不合法: 不能是\".\"或\"..\"，也不能包含\"/\"、\"\\\"或空字符"};
}

std::filesystem::path user_data_dir(const std::string& profile_id) {
    return browser_data_root() / ("User_Data_" + profile_id);
}

}  // namespace qv
