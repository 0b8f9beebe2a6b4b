#pragma once
// What a server start hands the browser: the launch arguments in
// `mcp-config.json`, and the profile folder.
#include <filesystem>
#include <string>
#include <vector>

#include "mcp/browser_settings.h"
#include "mcp/pending_starts.h"
#include "platform/locked_file.h"
#include "shell/result.h"

namespace qv {

// The browser's launch arguments: four fixed ones, the proxy, the lines of
// `launch_args` (trimmed, blank ones skipped), then position and size when set.
std::vector<std::string> launch_arguments(const BrowserSettings& settings);

// The configuration document in its pretty form: {"browser":{"launchOptions":{"args":[...]}}}.
// Fails with "序列化配置失败: " and the serializer's message.
Result<std::string> mcp_config_text(const std::vector<std::string>& arguments);

// A written `mcp-config.json`: its path as text, and the file held locked.
// Other starts cannot rewrite the file until the lock is dropped, which a
// start does once its server has read the file (it answered initialize).
struct WrittenConfig {
    std::string path;
    LockedFile lock;
};

// Writes `conf/mcp-config.json` under the MCP root (creating `conf`), after
// waiting for any other start, of this program or another, that holds the
// file with other settings. Fails with "序列化配置失败: {}" or
// "写入配置文件失败: {}", or with kStartStoppedText once `pending` is called
// off while it waits.
Result<WrittenConfig> write_mcp_config(const std::filesystem::path& mcp_root, const BrowserSettings& settings,
                                       const PendingStart& pending);

// The main server's profile id when no project id is given.
inline constexpr const char* kMainProfileId = "single";

// The profile id of a start: the project id, else `fallback` (kMainProfileId,
// or the server key). Refused unless it is a plain name, so that its folder
// stays inside browser_data_root() on every platform: no "/", "\" or NUL, and
// not "." or "..". The error names the id: "项目ID不合法: ..." or "任务ID不合法: ...".
Result<std::string> profile_id_of(const BrowserSettings& settings, const std::string& fallback);

// One profile folder: `User_Data_` and the profile id, in browser_data_root().
std::filesystem::path user_data_dir(const std::string& profile_id);

}  // namespace qv
